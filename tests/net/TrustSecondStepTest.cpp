// The end-to-end check against real servers and hostile fakes on loopback, through
// tessival-cli with its options in the database: pages altered on the way, TLS intercepted,
// the user's own target, judges that fail over, passwords refused or missing, and a silent
// proxy that costs one check timeout, not one for every retry.
#include "CliJudge.h"
#include "core/AppState.h"
#include "core/CheckResource.h"
#include "core/SettingsFile.h"
#include "store/EntryFacts.h"
#include "store/OpenStore.h"
#include "support/CliRunner.h"
#include "support/LoopbackPeer.h"
#include "support/ProxyText.h"
#include "support/net/LoopbackServers.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <unistd.h>

namespace tessival::test::net {
namespace {

constexpr char kVerifyString[] = "tessival-second-step-7d2a";
const std::string kPage = std::string("<html><body><b>") + kVerifyString + "</b></body></html>\n";
constexpr char kTargetString[] = "the-users-own-target-41";

std::string Answer(const std::string& status, const std::string& body,
                   const std::string& extra = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// An HTTP proxy of the test: the answer for each request head.
LoopbackPeer::Script FakeProxy(std::function<std::string(const std::string& head)> answer)
{
    return [answer](PeerConnection& c) {
        const std::string head = c.ReadUntil("\r\n\r\n");
        if (head.empty())
            return;
        c.Send(answer(head));
        c.ReadToEnd(2s);
    };
}

// Copies bytes both ways between the client and `upstream` until either side closes.
void Relay(PeerConnection& c, int upstream)
{
    char buffer[16384];
    pollfd fds[2] = {{c.Fd(), POLLIN, 0}, {upstream, POLLIN, 0}};
    for (int round = 0; round < 10000; ++round) {
        if (::poll(fds, 2, 5000) <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0 || ::write(fds[1 - i].fd, buffer, static_cast<std::size_t>(got)) != got)
                return;
        }
    }
}

// The facts the database holds for each entry, by entry.
std::map<std::string, EntryFacts> FactsOf(const std::filesystem::path& home,
                                          const std::vector<ProxyServer>& entries)
{
    std::string note;
    const auto store = OpenStore(home, note);
    EXPECT_TRUE(store) << note;
    std::map<std::string, EntryFacts> out;
    if (!store)
        return out;
    const auto all = ReadAllEntryFacts(*store);
    for (const ProxyServer& entry : entries) {
        const auto found = all.find(store->EntryKey(entry));
        out[AddressPortTypeText(entry) + " " + entry.user + ":" + entry.password] =
            found == all.end() ? EntryFacts{"(no facts)", "", "", "", 0} : found->second;
    }
    return out;
}

std::map<std::string, ProxyStatus> StatusesOf(const std::filesystem::path& home,
                                              const std::vector<ProxyServer>& entries)
{
    const auto state = SavedState(home);
    std::map<std::string, ProxyStatus> out;
    for (const ProxyServer& entry : entries) {
        std::size_t position = 0;
        ProxyServer saved;
        EXPECT_TRUE(state->doc.Store().Find(entry, &position) &&
                    state->doc.Store().GetAt(position, saved));
        out[AddressPortTypeText(entry) + " " + entry.user + ":" + entry.password] = saved.status;
    }
    return out;
}

void SetOption(const std::filesystem::path& home, const std::string& name, const std::string& value)
{
    const CliResult set = RunCli(home, {"options", "set", name, value});
    ASSERT_EQ(set.exitCode, 0) << name << ": " << set.err;
}

void WriteSettings(const std::filesystem::path& home, const std::string& httpVerify,
                   const std::string& httpsVerify, const std::vector<ProxyServer>& entries,
                   std::uint32_t checkTimeoutMs)
{
    AppState state;
    state.checkResources = {{httpVerify, kVerifyString, 1},
                            {httpsVerify, kVerifyString, 1},
                            {"ftp://127.0.0.1:1/", "", 1}};
    CheckOptions options;
    options.connectTimeoutMs = 2000;
    options.checkTimeoutMs = checkTimeoutMs;
    options.threads = 20;
    state.doc.SetCheckOptions(options, DeriveActiveCheckSet(state.checkResources));
    for (const ProxyServer& entry : entries)
        ASSERT_TRUE(state.doc.Store().AddNew(entry));
    ASSERT_TRUE(SaveSettings(home / kSettingsFileName, state));
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(TrustSecondStep, AlteredPagesInterceptedTlsTargetsJudgesAndPasswords)
{
    TestPki pki;
    TestPki rogue; // an authority nobody trusts
    const NginxServer web(
        std::vector<WebPage>{{"/verify.html", kPage}, {"/target.html", kTargetString}}, &pki);
    const NginxServer impostor(std::vector<WebPage>{{"/verify.html", kPage}}, &rogue);
    const CliJudge judge;
    const SquidServer squid(SquidOptions{.outgoingAddress = "127.0.0.2"});
    const SquidServer guarded(
        SquidOptions{.user = "alice", .password = "s3cret", .outgoingAddress = "127.0.0.2"});

    // The target redirects to the real page behind https, as sites often do.
    const std::string target = web.HttpsUrl("/target.html");
    LoopbackPeer redirect(FakeProxy([&](const std::string&) {
        return Answer("302 Found", "", "Location: " + target + "\r\n");
    }));
    LoopbackPeer injector(FakeProxy([](const std::string&) {
        std::string body = kPage;
        body.insert(body.find("</body>"), "<script src=\"http://ads.test/x.js\"></script>");
        return Answer("200 OK", body);
    }));
    // Passes the verify page untouched, but the target is blocked.
    LoopbackPeer blocked(FakeProxy([](const std::string& head) {
        if (head.find("/verify.html") != std::string::npos)
            return Answer("200 OK", kPage);
        return Answer("403 Forbidden", "blocked");
    }));
    // Grants CONNECT, then hands the tunnel to a server with a certificate of its own.
    LoopbackPeer interceptor([&](PeerConnection& c) {
        if (c.ReadUntil("\r\n\r\n").empty())
            return;
        const int upstream = DialLoopback(impostor.HttpsPort());
        if (upstream < 0)
            return;
        c.Send("HTTP/1.1 200 Connection established\r\n\r\n");
        Relay(c, upstream);
        ::close(upstream);
    });

    const std::vector<ProxyServer> entries = {
        MakeProxy("HTTP", "127.0.0.1", squid.Port()),
        MakeProxy("HTTPS", "127.0.0.1", squid.Port()),
        MakeProxy("HTTP", "127.0.0.1", injector.Port()),
        MakeProxy("HTTP", "127.0.0.1", blocked.Port()),
        MakeProxy("HTTPS", "127.0.0.1", interceptor.Port()),
        MakeProxy("HTTP", "127.0.0.1", guarded.Port(), "alice", "wrong"),
        MakeProxy("HTTP", "127.0.0.1", guarded.Port()),
        MakeProxy("HTTPS", "127.0.0.1", guarded.Port(), "alice", "wrong"),
    };
    struct Expected {
        ProxyStatus status;
        std::string reason; // part of it
        std::string level;
        std::string target; // what the facts keep
    };
    using S = ProxyStatus;
    const std::vector<Expected> expected = {
        {S::Working, "", "anonymous", "passed"},
        {S::Working, "", "elite", "passed"},
        {S::NotMatched, "alters the page", "", ""},
        {S::NotMatched, "fails the target (HTTP 403)", "", "failed"},
        {S::NotConnected, "intercepts TLS (certificate not trusted)", "", ""},
        {S::NeedPassword, "password refused", "", ""},
        {S::NeedPassword, "needs a password", "", ""},
        {S::NeedPassword, "password refused", "", ""},
    };

    TempDir home;
    WriteSettings(home.Path(), web.HttpUrl("/verify.html"), web.HttpsUrl("/verify.html"), entries,
                  4000);
    // The first judge is dead; the second serves the run.
    SetOption(home.Path(), "check.judge-url",
              "http://127.0.0.1:" + std::to_string(RefusedLoopbackPort()) + "/json " + judge.Url());
    SetOption(home.Path(), "check.target-url",
              "http://127.0.0.1:" + std::to_string(redirect.Port()) + "/go");
    SetOption(home.Path(), "check.target-string", kTargetString);
    // The private authority as an option, not a flag of the run.
    SetOption(home.Path(), "check.ca-file", pki.CaFile().string());

    const CliResult run = RunCli(home.Path(), {"check"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("levels: transparent 0, anonymous 1, elite 1\n"), std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(run.err.find("judge"), std::string::npos) << run.err; // the second one answered
    const auto statuses = StatusesOf(home.Path(), entries);
    const auto facts = FactsOf(home.Path(), entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string key =
            AddressPortTypeText(entries[i]) + " " + entries[i].user + ":" + entries[i].password;
        SCOPED_TRACE(key);
        const EntryFacts& f = facts.at(key);
        EXPECT_EQ(statuses.at(key), expected[i].status) << f.reason;
        EXPECT_NE(f.reason.find(expected[i].reason), std::string::npos) << f.reason;
        EXPECT_EQ(f.reason.empty(), expected[i].status == S::Working) << f.reason;
        EXPECT_EQ(f.level, expected[i].level);
        EXPECT_EQ(f.target, expected[i].target);
    }
    // Every request of the check asked the page's server to close.
    EXPECT_NE(blocked.Received().find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(Count(blocked.Received(), "Connection: close\r\n"), blocked.Accepted());
}

TEST(TrustSecondStep, ChangingPageDeadJudgeAndSilentProxy)
{
    // A page with a date in it: it differs on every fetch.
    std::atomic<int> served{0};
    LoopbackPeer dated([&](PeerConnection& c) {
        if (c.ReadUntil("\r\n\r\n").empty())
            return;
        const std::string body = std::string("<p>") + kVerifyString + "</p><p>now: 2026-12-13 " +
                                 std::to_string(10 + served++) + ":00</p>";
        c.Send(Answer("200 OK", body));
        c.ReadToEnd(1s);
    });
    const SquidServer squid;
    LoopbackPeer silent([](PeerConnection& c) { c.ReadToEnd(20s); });

    const std::vector<ProxyServer> entries = {
        MakeProxy("HTTP", "127.0.0.1", squid.Port()),
        MakeProxy("HTTP", "127.0.0.1", silent.Port()),
    };
    TempDir home;
    constexpr std::uint32_t kTimeoutMs = 3000;
    WriteSettings(home.Path(), "http://127.0.0.1:" + std::to_string(dated.Port()) + "/now",
                  "https://127.0.0.1:" + std::to_string(RefusedLoopbackPort()) + "/", entries,
                  kTimeoutMs);
    const std::string deadJudge =
        "http://127.0.0.1:" + std::to_string(RefusedLoopbackPort()) + "/json";
    SetOption(home.Path(), "check.judge-url", deadJudge);
    // Retries that a timed-out check must not take: three timeouts would be 9 s.
    SetOption(home.Path(), "check.retries", "2");

    const auto start = std::chrono::steady_clock::now();
    const CliResult run = RunCli(home.Path(), {"check"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A silent proxy costs one check timeout, however many retries are allowed.
    EXPECT_LT(seconds, 6.5) << run.out << run.err;

    const auto statuses = StatusesOf(home.Path(), entries);
    const auto facts = FactsOf(home.Path(), entries);
    const std::string squidKey = AddressPortTypeText(entries[0]) + " :";
    const std::string silentKey = AddressPortTypeText(entries[1]) + " :";
    // The changing page is not held against the honest proxy; the run says so once.
    EXPECT_EQ(statuses.at(squidKey), ProxyStatus::Working) << facts.at(squidKey).reason;
    EXPECT_EQ(Count(run.err, "changes from one fetch to the next"), 1u) << run.err;
    EXPECT_EQ(statuses.at(silentKey), ProxyStatus::NotConnected);
    EXPECT_EQ(facts.at(silentKey).reason, "timed out");
    // No judge answered: no levels, said once.
    EXPECT_EQ(run.out.find("levels:"), std::string::npos) << run.out;
    EXPECT_EQ(facts.at(squidKey).level, "");
    EXPECT_EQ(Count(run.err, deadJudge), 1u) << run.err;
}

} // namespace
} // namespace tessival::test::net
