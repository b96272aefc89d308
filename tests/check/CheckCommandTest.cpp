/*
 * Runs the command-line `check` command against a settings file in a temporary directory and reads
 * back what it saved. SaveState writes three check resources, fixed options and the given proxies,
 * then calls test::UseProbesOnly on the directory. RunCli or RunCliInterruptedWhen then runs the
 * command there. LoadProxies reloads the file, so every status assertion sees what the command
 * wrote to disk, not what it held in memory. The tests cover a mixed run's summary and statuses,
 * the --filter option and refused arguments, and a Ctrl-C that stops a run partway.
 */
#include "check/ProbeFixture.h"
#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tessival {
namespace {

using namespace std::chrono_literals;
using test::CliResult;
using test::LoopbackPeer;
using test::RunCli;

class CheckCommandTest : public testing::Test {
protected:
    // Builds the settings for one test from scratch. An ASSERT that fails in this void helper
    // returns only from the helper, with the test already marked failed.
    void SaveState(const std::vector<ProxyServer>& proxies)
    {
        AppState state;
        state.checkResources = {
            {"http://verify.test:8080/check.html", test::kVerify, 1},
            {"https://verify.test:8443/check.html", test::kVerify, 1},
            {"ftp://ftp.test/", "", 1},
        };
        CheckOptions options;
        // Eight threads covers the six entries of the largest test here, so no entry waits for a
        // free worker.
        options.threads = 8;
        options.connectTimeoutMs = test::kConnectMs;
        options.checkTimeoutMs = test::kCheckMs;
        state.doc.SetCheckOptions(options, DeriveActiveCheckSet(state.checkResources));
        for (const ProxyServer& proxy : proxies)
            ASSERT_TRUE(state.doc.Store().AddLoaded(proxy));
        std::string error;
        // The save error, if any, is streamed into the failure message.
        ASSERT_TRUE(SaveSettings(dir / kSettingsFileName, state, &error)) << error;
        test::UseProbesOnly(dir.Path());
    }
    // Copies the saved entries in list order. The loop ends at the first index that GetAt refuses.
    std::vector<ProxyServer> LoadProxies()
    {
        const auto state = test::SavedState(dir.Path());
        std::vector<ProxyServer> proxies;
        ProxyServer entry;
        for (std::size_t i = 0; state->doc.Store().GetAt(i, entry); ++i)
            proxies.push_back(entry);
        return proxies;
    }

    // gtest builds a new fixture for each test, so each test gets its own directory and settings
    // file.
    test::TempDir dir;
};

// Six entries in one run: four are expected to work, the unmatched HTTP peer fails on its body,
// and the refused port fails to connect.
TEST_F(CheckCommandTest, ChecksTheSavedListAndSavesTheStatuses)
{
    LoopbackPeer socks4(test::Silent);
    LoopbackPeer socks5(test::Socks5NoAuth);
    LoopbackPeer raw(test::HttpAnswerHeldOpen(test::kVerifiedAnswer));
    LoopbackPeer withCredentials(test::HttpAnswerHeldOpen(test::kVerifiedAnswer));
    // The body lacks the verify string, so this entry is expected to be NotMatched.
    LoopbackPeer unmatched(test::HttpAnswer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"));
    // Nothing listens on this port, so it is expected to be NotConnected and to be reported as
    // unavailable on stderr.
    const std::uint16_t closed = test::RefusedLoopbackPort();
    SaveState(
        {test::LoopbackProxy("SOCKS4", socks4.Port()), test::LoopbackProxy("SOCKS5", socks5.Port()),
         test::LoopbackProxy("HTTP", raw.Port()),
         test::LoopbackProxy("HTTP", withCredentials.Port(), "ann", "secret"),
         test::LoopbackProxy("HTTP", unmatched.Port()), test::LoopbackProxy("SOCKS5", closed)});

    const CliResult result = RunCli(dir.Path(), {"--verbose", "check"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    // rfind with position 0 tests only the prefix, because the elapsed time at the end of the line
    // varies.
    EXPECT_EQ(result.out.rfind("checked 6, working 4, failed 2, time ", 0), 0u) << result.out;
    EXPECT_NE(result.err.find("Proxy Server: 127.0.0.1:" + std::to_string(closed) +
                              "@SOCKS5 unavailable\n"),
              std::string::npos)
        << result.err;
    const std::vector<ProxyServer> proxies = LoadProxies();
    ASSERT_EQ(proxies.size(), 6u);
    // The order follows the list passed to SaveState, which LoadProxies returns unchanged.
    const ProxyStatus expected[] = {ProxyStatus::Working,    ProxyStatus::Working,
                                    ProxyStatus::Working,    ProxyStatus::Working,
                                    ProxyStatus::NotMatched, ProxyStatus::NotConnected};
    for (std::size_t i = 0; i < proxies.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(proxies[i].status, expected[i]);
        // The time differs from test::kOldTime exactly when the entry is expected to be Working,
        // so a failed check leaves the saved time as it was.
        EXPECT_EQ(proxies[i].time != test::kOldTime, expected[i] == ProxyStatus::Working);
    }
}

TEST_F(CheckCommandTest, FilterSelectsAndBadArgumentsAreRefused)
{
    // The refused port makes any check of this entry fail to connect. Its saved status is
    // NotMatched, so only the not-working filter selects it.
    ProxyServer failing = test::LoopbackProxy("SOCKS4", test::RefusedLoopbackPort());
    failing.status = ProxyStatus::NotMatched;
    SaveState({failing});

    // The working filter matches nothing. The command still exits 0, and the saved status stays
    // untouched.
    const CliResult none = RunCli(dir.Path(), {"check", "--filter", "working"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "no proxy servers to check\n");
    EXPECT_EQ(LoadProxies().at(0).status, ProxyStatus::NotMatched);

    // The not-working filter selects the entry, and the refused port turns NotMatched into
    // NotConnected.
    const CliResult some = RunCli(dir.Path(), {"check", "--filter", "not-working"});
    EXPECT_EQ(some.exitCode, 0) << some.err;
    EXPECT_EQ(some.out.rfind("checked 1, working 0, failed 1, time ", 0), 0u) << some.out;
    EXPECT_EQ(LoadProxies().at(0).status, ProxyStatus::NotConnected);

    // The three commands are an unknown filter value, a stray word, and --filter with no value.
    // Each must exit 2 and print the usage text.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"check", "--filter", "broken"},
          std::vector<std::string>{"check", "extra"},
          std::vector<std::string>{"check", "--filter"}}) {
        const CliResult refused = RunCli(dir.Path(), words);
        EXPECT_EQ(refused.exitCode, 2) << words.back();
        EXPECT_NE(refused.err.find("usage: tessival-cli"), std::string::npos) << refused.err;
    }
    // A CA bundle path that does not exist gives exit code 1 and an error that names the path.
    const std::string missing = (dir / "missing.pem").string();
    const CliResult noBundle = RunCli(dir.Path(), {"check", "--ca-bundle", missing});
    EXPECT_EQ(noBundle.exitCode, 1);
    EXPECT_EQ(noBundle.err, "tessival-cli: " + missing + ": no such file\n");
}

TEST_F(CheckCommandTest, CtrlCAbandonsTheProbesInFlightAndSavesWhatWasChecked)
{
    LoopbackPeer silent(test::Silent);
    // The second and third entries use the same silent peer, so its accept count tells when both
    // are in flight.
    SaveState({test::LoopbackProxy("SOCKS4", test::RefusedLoopbackPort()),
               test::LoopbackProxy("SOCKS5", silent.Port()),
               test::LoopbackProxy("SOCKS5", silent.Port() /* same peer */, "u", "p")});
    {
        // This block reloads the settings, changes two options and saves them again. Its state is
        // gone before the command runs.
        AppState state;
        LoadSettings(dir / kSettingsFileName, state);
        CheckOptions options = state.doc.GetCheckOptions();
        // Two threads let the two silent entries run at the same time once the refused entry has
        // finished.
        options.threads = 2;
        options.checkTimeoutMs = 60000; // only Stop can end the silent peer's probes in time
        state.doc.SetCheckOptions(options, state.doc.ActiveChecks());
        ASSERT_TRUE(SaveSettings(dir / kSettingsFileName, state));
    }

    // The refused entry ends at once; both silent ones are in flight when Ctrl-C comes.
    const auto began = std::chrono::steady_clock::now();
    // The predicate waits until the silent peer has accepted two connections, so Ctrl-C comes
    // while both probes are running.
    const CliResult result =
        test::RunCliInterruptedWhen(dir.Path(), {"check"}, [&] { return silent.Accepted() >= 2; });
    // Thirty seconds is half of the 60000 ms check timeout, so passing shows the run did not wait
    // for the silent probes to time out.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);

    // Exit code 130 marks a run stopped by Ctrl-C whose finished work was still saved.
    EXPECT_EQ(result.exitCode, 130) << result.err; // stopped by Ctrl-C, what was done kept
    EXPECT_EQ(result.out.rfind("checked 1, working 0, failed 1, time ", 0), 0u) << result.out;
    // Of the three entries, one was checked, so two are reported as not checked.
    EXPECT_NE(result.out.find("(stopped; 2 not checked)"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("stopping: "), std::string::npos) << result.err;
    const std::vector<ProxyServer> saved = LoadProxies();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].status, ProxyStatus::NotConnected);
    // The probes abandoned in flight are saved as NotChecked, not as failures.
    EXPECT_EQ(saved[1].status, ProxyStatus::NotChecked);
    EXPECT_EQ(saved[2].status, ProxyStatus::NotChecked);
}

} // namespace
} // namespace tessival
