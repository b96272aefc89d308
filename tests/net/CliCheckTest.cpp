// tessival-cli check over a saved list that holds one proxy of each kind, against real servers
// on loopback: the saved list afterwards holds each entry's verdict.
#include "VerifyPages.h"
#include "core/AppState.h"
#include "core/CheckResource.h"
#include "core/SettingsFile.h"
#include "support/CliRunner.h"
#include "support/net/LoopbackServers.h"

#include <gtest/gtest.h>
#include <map>

namespace tessival::test::net {
namespace {

// The nginx page wraps this string in <b>; the impostor page lacks it, which makes that entry
// NotMatched.
constexpr char kVerifyString[] = "tessival-cli-verify-71d2";

ProxyServer Entry(const char* type, std::uint16_t port, std::string user = {},
                  std::string password = {})
{
    ProxyServer entry;
    entry.type = type;
    entry.address = 0x7F000001;
    entry.port = port;
    entry.user = std::move(user);
    entry.password = std::move(password);
    return entry;
}

TEST(CliCheckTest, SavedListHoldsTheVerdictOfEachProxy)
{
    TestPki pki;
    const NginxServer web(
        std::vector<WebPage>{{"/verify.html", std::string("<b>") + kVerifyString + "</b>"}}, &pki);
    // nginx takes a proxy request's absolute URL by its path and answers its own page: an HTTP
    // "proxy" whose answer lacks the verify string.
    const NginxServer impostor(std::vector<WebPage>{{"/verify.html", "<b>a page of its own</b>"}});
    const FtpServer ftp;
    const SquidServer squid;
    const SquidServer guarded(SquidOptions{.user = "alice", .password = "s3cret"});
    const DanteServer socks;
    // Nothing is started on this port, so the SOCKS5 entry that uses it can't connect.
    const std::uint16_t closedPort = PickFreePort();

    TempDir home;
    AppState state;
    // Set before SaveSettings, so the saved file carries this check setup to the CLI run.
    CheckAgainst(state, web, ftp, kVerifyString,
                 CheckOptions{.connectTimeoutMs = 2000, .checkTimeoutMs = 5000, .threads = 4});

    // One squid port serves HTTP, HTTPS (CONNECT) and FTP (gateway), and one dante port serves
    // both SOCKS versions. Entries sharing a port differ by type or user, so each is found again
    // by Find.
    const std::vector<std::pair<ProxyServer, ProxyStatus>> expected = {
        {Entry("SOCKS5", socks.Port()), ProxyStatus::Working},
        {Entry("SOCKS4", socks.Port()), ProxyStatus::Working},
        {Entry("HTTP", squid.Port()), ProxyStatus::Working},
        {Entry("HTTP", guarded.Port(), "alice", "s3cret"), ProxyStatus::Working},
        {Entry("HTTPS", squid.Port()), ProxyStatus::Working},
        {Entry("FTP", squid.Port()), ProxyStatus::Working},
        {Entry("SOCKS5", closedPort), ProxyStatus::NotConnected},
        {Entry("HTTP", impostor.HttpPort()), ProxyStatus::NotMatched},
    };
    for (const auto& [entry, status] : expected)
        ASSERT_TRUE(state.doc.Store().AddNew(entry));
    const auto settings = home / kSettingsFileName;
    ASSERT_TRUE(SaveSettings(settings, state));
    UseProbesOnly(home.Path());

    // The test CA bundle lets the HTTPS check trust nginx's certificate.
    const CliResult run = RunCli(home.Path(), {"check", "--ca-bundle", pki.CaFile().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string& output = run.out;

    AppState after;
    // A fresh AppState reads only what the CLI run saved; the run's output is attached to each
    // failure.
    ASSERT_EQ(LoadSettings(settings, after), SettingsLoadResult::Whole) << output;
    const ProxyList& saved = after.doc.Store().Snapshot();
    // The check must neither add nor drop entries.
    ASSERT_EQ(saved.Count(), expected.size()) << output;
    for (const auto& [entry, status] : expected) {
        std::size_t position = 0;
        ProxyServer result;
        ASSERT_TRUE(saved.Find(entry, &position) && saved.GetAt(position, result))
            << AddressPortTypeText(entry);
        SCOPED_TRACE(AddressPortTypeText(entry) + " " + entry.user);
        EXPECT_EQ(result.status, status) << output;
        // A working entry's time lies between 0 and the 5-second check timeout. A failed one keeps
        // 0.0, the time Entry leaves unset.
        if (status == ProxyStatus::Working) {
            EXPECT_GE(result.time, 0.0);
            EXPECT_LT(result.time, 5.0);
        } else {
            EXPECT_EQ(result.time, 0.0);
        }
    }
}

} // namespace
} // namespace tessival::test::net
