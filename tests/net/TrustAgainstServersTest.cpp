// "Verify end to end" and the judge through tessival-cli, against real servers on loopback
// and hostile peers: only the proxies that carry traffic are Working, each failure has its
// reason, and a judge served by `tessival-cli judge` tells squid's three configurations and
// dante apart by level and exit address. With the option off, the probes' own outcomes return.
#include "CliJudge.h"
#include "VerifyPages.h"
#include "core/AppState.h"
#include "core/CheckResource.h"
#include "core/SettingsFile.h"
#include "store/EntryFacts.h"
#include "store/OpenStore.h"
#include "support/CliRunner.h"
#include "support/LoopbackPeer.h"
#include "support/ProxyText.h"
#include "support/net/LoopbackServers.h"

#include <gtest/gtest.h>

namespace tessival::test::net {
namespace {

// The string each verify page holds; CheckAgainst makes it what a check must find.
constexpr char kVerifyString[] = "tessival-trust-verify-5c1e";

// Every entry is on loopback; the user and password are optional.
ProxyServer Entry(const char* type, std::uint16_t port, std::string_view user = {},
                  std::string_view password = {})
{
    return MakeProxy(type, "127.0.0.1", port, user, password);
}

// One row per entry, with the results of two check runs: end to end on, then probes only.
struct Expected {
    ProxyServer entry;
    ProxyStatus endToEnd;
    // A part of the reason, checked with find; an empty one matches any reason, and a separate
    // check requires the reason to be empty exactly when the entry is Working.
    std::string reason;      // part of the reason, with the option on
    std::string level;       // with the option on
    std::string exitAddress; // with the option on
    ProxyStatus probesOnly;  // with the option off
};

// Sends its bytes as soon as the client connects, before reading anything, then waits up to 8 s
// for the client to close.
LoopbackPeer::Script Sends(std::string bytes)
{
    return [bytes](PeerConnection& c) {
        c.Send(bytes);
        c.ReadToEnd(std::chrono::seconds(8));
    };
}

// Waits for a full request head before answering, as an HTTP proxy would.
LoopbackPeer::Script HttpAnswer(std::string answer)
{
    return [answer](PeerConnection& c) {
        c.ReadUntil("\r\n\r\n");
        c.Send(answer);
        c.ReadToEnd(std::chrono::seconds(2));
    };
}

TEST(TrustAgainstServers, OnlyProxiesThatCarryTrafficPassAndTheJudgeTellsTheLevels)
{
    TestPki pki;
    const NginxServer web(
        std::vector<WebPage>{{"/verify.html", std::string("<b>") + kVerifyString + "</b>"}}, &pki);
    const FtpServer ftp;
    const CliJudge judge;
    // The proxies leave from other loopback addresses than the checker's 127.0.0.1.
    const SquidServer transparent(
        SquidOptions{.forwardClientAddress = true, .outgoingAddress = "127.0.0.2"});
    const SquidServer anonymous(SquidOptions{.outgoingAddress = "127.0.0.2"});
    const SquidServer elite(SquidOptions{.via = false, .outgoingAddress = "127.0.0.2"});
    const SquidServer guarded(
        SquidOptions{.user = "alice", .password = "s3cret", .outgoingAddress = "127.0.0.2"});
    const DanteServer socks(DanteOptions{.external = "127.0.0.3"});
    const DanteServer socksGuarded(
        DanteOptions{.user = "bob", .password = "pa55", .external = "127.0.0.3"});

    const std::string pageWithString = std::string("HTTP/1.1 200 OK\r\nContent-Length: ") +
                                       std::to_string(std::string_view(kVerifyString).size()) +
                                       "\r\n\r\n" + kVerifyString;
    // Sends a text banner that is not a SOCKS reply.
    LoopbackPeer banner(Sends("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"));
    // Answers the greeting and the 10-byte request in the format expected, but relays nothing
    // afterward.
    LoopbackPeer deadUpstream([](PeerConnection& c) {
        c.ReadExactly(3);
        c.Send(std::string("\x05\x00", 2));
        c.ReadExactly(10); // CONNECT to an IPv4 address
        c.Send(std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    });
    // A 407 whose body still holds the verify string: 26 characters plus 14 spaces make the 40
    // bytes of Content-Length.
    LoopbackPeer passwordPage(HttpAnswer("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                         "Content-Length: 40\r\n\r\n" +
                                         std::string(kVerifyString) + std::string(14, ' ')));
    // The verify string appears only in a header; the body is the 2 bytes "no".
    LoopbackPeer headerOnly(HttpAnswer(std::string("HTTP/1.1 200 OK\r\nX-Echo: ") + kVerifyString +
                                       "\r\nContent-Length: 2\r\n\r\nno"));
    // Never answers; it only reads for up to 8 s.
    LoopbackPeer silent([](PeerConnection& c) { c.ReadToEnd(std::chrono::seconds(8)); });

    using S = ProxyStatus;
    // The levels line below counts the Working rows: transparent 1, anonymous 3 (HTTP anonymous,
    // guarded with its password, FTP), and elite 5 (the elite HTTP, HTTPS through the anonymous
    // squid, SOCKS5, SOCKS4, and guarded SOCKS5).
    const std::vector<Expected> expected = {
        {Entry("HTTP", transparent.Port()), S::Working, "", "transparent", "127.0.0.2", S::Working},
        {Entry("HTTP", anonymous.Port()), S::Working, "", "anonymous", "127.0.0.2", S::Working},
        {Entry("HTTP", elite.Port()), S::Working, "", "elite", "127.0.0.2", S::Working},
        {Entry("HTTP", guarded.Port(), "alice", "s3cret"), S::Working, "", "anonymous", "127.0.0.2",
         S::Working},
        {Entry("HTTP", guarded.Port()), S::NeedPassword, "needs a password", "", "",
         S::NotConnected},
        {Entry("HTTPS", anonymous.Port()), S::Working, "", "elite", "127.0.0.2", S::Working},
        {Entry("FTP", anonymous.Port()), S::Working, "", "anonymous", "127.0.0.2", S::Working},
        {Entry("SOCKS5", socks.Port()), S::Working, "", "elite", "127.0.0.3", S::Working},
        {Entry("SOCKS4", socks.Port()), S::Working, "", "elite", "127.0.0.3", S::Working},
        {Entry("SOCKS5", socksGuarded.Port(), "bob", "pa55"), S::Working, "", "elite", "127.0.0.3",
         S::Working},
        {Entry("SOCKS5", socksGuarded.Port()), S::NeedPassword, "needs a password", "", "",
         S::NotConnected},
        // What the probes alone take for working proxies.
        {Entry("SOCKS5", banner.Port()), S::NotConnected, "not a SOCKS5 proxy", "", "", S::Working},
        {Entry("SOCKS5", deadUpstream.Port()), S::NotConnected, "no answer", "", "", S::Working},
        {Entry("SOCKS4", web.HttpPort()), S::NotConnected, "", "", "", S::Working},
        {Entry("HTTP", passwordPage.Port(), "carol", "x"), S::NeedPassword, "password refused", "",
         "", S::Working},
        {Entry("HTTP", headerOnly.Port()), S::NotMatched, "verify string missing", "", "",
         S::Working},
        {Entry("HTTP", silent.Port()), S::NotConnected, "timed out", "", "", S::NotConnected},
    };

    TempDir home;
    AppState state;
    CheckAgainst(state, web, ftp, kVerifyString,
                 CheckOptions{.connectTimeoutMs = 2000, .checkTimeoutMs = 4000, .threads = 20});
    for (const Expected& e : expected)
        ASSERT_TRUE(state.doc.Store().AddNew(e.entry));
    ASSERT_TRUE(SaveSettings(home / kSettingsFileName, state));
    const CliResult set = RunCli(home.Path(), {"options", "set", "check.judge-url", judge.Url()});
    ASSERT_EQ(set.exitCode, 0) << set.err;

    // Reloads the settings after each run and reads each expected entry's status in the order of
    // `expected`, so index i lines up with expected[i].
    auto statuses = [&] {
        AppState after;
        EXPECT_EQ(LoadSettings(home / kSettingsFileName, after), SettingsLoadResult::Whole);
        std::vector<ProxyStatus> out;
        for (const Expected& e : expected) {
            std::size_t position = 0;
            ProxyServer saved;
            EXPECT_TRUE(after.doc.Store().Find(e.entry, &position) &&
                        after.doc.Store().GetAt(position, saved));
            out.push_back(saved.status);
        }
        return out;
    };

    // "Verify end to end" is on by default.
    const CliResult run = RunCli(home.Path(), {"check", "--ca-bundle", pki.CaFile().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("levels: transparent 1, anonymous 3, elite 5\n"), std::string::npos)
        << run.out;
    const std::vector<ProxyStatus> endToEnd = statuses();
    std::string note;
    // Reasons, levels and exit addresses are stored in the database, not the settings file, so
    // they are read through the store.
    const auto store = OpenStore(home.Path(), note);
    ASSERT_TRUE(store) << note;
    const auto facts = ReadAllEntryFacts(*store);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(AddressPortTypeText(e.entry) + " " + e.entry.user);
        EXPECT_EQ(endToEnd[i], e.endToEnd) << run.err;
        // Facts are looked up by the store's key for the entry.
        const auto found = facts.find(store->EntryKey(e.entry));
        ASSERT_NE(found, facts.end());
        EXPECT_NE(found->second.reason.find(e.reason), std::string::npos) << found->second.reason;
        EXPECT_EQ(found->second.reason.empty(), e.endToEnd == S::Working) << found->second.reason;
        EXPECT_EQ(found->second.level, e.level);
        EXPECT_EQ(found->second.exitAddress, e.exitAddress);
        EXPECT_EQ(found->second.country, ""); // loopback has no country
    }
    const CliResult list = RunCli(home.Path(), {"list"});
    EXPECT_NE(list.out.find("transparent"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("needs a password"), std::string::npos) << list.out;

    // With the option off, the probes of the list decide as they always did.
    UseProbesOnly(home.Path());
    const CliResult probesOnly =
        RunCli(home.Path(), {"check", "--ca-bundle", pki.CaFile().string()});
    ASSERT_EQ(probesOnly.exitCode, 0) << probesOnly.err;
    // The judge still asks through every proxy that passed; the impostors that the probes let
    // through carry no judge's answer, so the levels stay as they were.
    EXPECT_NE(probesOnly.out.find("levels: transparent 1, anonymous 3, elite 5\n"),
              std::string::npos)
        << probesOnly.out;
    // Every entry now gets its probesOnly status.
    const std::vector<ProxyStatus> after = statuses();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(AddressPortTypeText(expected[i].entry) + " " + expected[i].entry.user);
        EXPECT_EQ(after[i], expected[i].probesOnly);
    }
}

} // namespace
} // namespace tessival::test::net
