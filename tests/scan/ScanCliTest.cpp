#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "scan/Listener.h"
#include "support/CliRunner.h"
#include "support/ProxyText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <set>

namespace tessival {
namespace {

using test::Listener;
using test::RunCli;

TEST(ScanCliTest, ScanAddsExactlyTheAddressesWhereAListenerAccepts)
{
    const Listener first("127.0.0.3", 0);
    const std::string port = std::to_string(first.Port());
    const Listener second("127.0.0.200", first.Port());
    const Listener last("127.0.0.255", first.Port());
    const Listener outside("127.0.1.3", first.Port());
    const test::TempDir home;

    ASSERT_EQ(RunCli(home.Path(), {"tasks", "add", "127.0.0.0", "127.0.0.255", "--port", port,
                                   "--type", "socks4", "--remark", "lab"})
                  .exitCode,
              0);
    const auto listed = RunCli(home.Path(), {"tasks", "list"});
    EXPECT_NE(listed.out.find("SOCKS4  127.0.0.0  127.0.0.255  " + port + "  lab"),
              std::string::npos)
        << listed.out;

    const auto scan = RunCli(home.Path(), {"scan"});
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    EXPECT_NE(scan.out.find("addresses: 256 tried, 3 available, 253 unavailable; 3 proxy "
                            "server(s) added"),
              std::string::npos)
        << scan.out;
    EXPECT_EQ(test::EntrySet(test::SavedState(home.Path())->doc.Store().Snapshot()),
              (std::set<std::string>{"SOCKS4 127.0.0.3:" + port, "SOCKS4 127.0.0.200:" + port,
                                     "SOCKS4 127.0.0.255:" + port}));
    EXPECT_EQ(outside.Accepted(), 0);

    // Scanning again finds the same addresses and adds nothing.
    const auto again = RunCli(home.Path(), {"--verbose", "scan"});
    EXPECT_NE(again.out.find("3 available, 253 unavailable; 0 proxy server(s) added"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.err.find("Proxy: 127.0.0.3:" + port + " is available\n"), std::string::npos);
}

TEST(ScanCliTest, BothSummariesNameTheTasksThatCannotBeScanned)
{
    const Listener open("127.0.0.3", 0);
    const std::string port = std::to_string(open.Port());
    const test::TempDir home;
    AppState state;
    state.scanTasks.AppendLoaded({"HTTP", "127.0.0.9", "127.0.0.1", port, ""}); // start above end
    ASSERT_TRUE(SaveSettings(home / kSettingsFileName, state));
    const std::string note = "; 1 task(s) skipped: start above end or unreadable\n";

    EXPECT_EQ(RunCli(home.Path(), {"scan"}).out, "no addresses to scan (see \"tasks add\")" + note);
    ASSERT_EQ(
        RunCli(home.Path(), {"tasks", "add", "127.0.0.3", "127.0.0.3", "--port", port}).exitCode,
        0);
    EXPECT_EQ(RunCli(home.Path(), {"scan"}).out,
              "addresses: 1 tried, 1 available, 0 unavailable; 1 proxy server(s) added" + note);
}

TEST(ScanCliTest, TaskCommandsRefuseWithTheDialogMessages)
{
    const test::TempDir home;
    ASSERT_EQ(RunCli(home.Path(), {"tasks", "add", "10.0.0.1", "10.0.0.5"}).exitCode, 0);
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"tasks", "add", "10.0.0.5", "10.0.0.1"}, "Start IP couln't more than End IP!"},
        {{"tasks", "add", "0.0.0.0", "10.0.0.1"}, "IP Address couln't be 0!"},
        {{"tasks", "add", "10.0.0.1", "10.0.0.2", "--port", "70000"},
         "Please enter an integer between 1 and 65535."},
        {{"tasks", "add", "10.0.0.1", "10.0.0.2", "--port", "80x"},
         "Please enter a positive integer."},
        {{"tasks", "add", "10.0.0.1", "10.0.0.2", "--remark", std::string(1001, 'r')},
         "Please enter no more than 1000 characters."},
        {{"tasks", "add", "10.0.0.1", "10.0.0.2", "--type", "GOPHER"},
         "GOPHER: not one of HTTP, HTTPS, FTP, SOCKS4, SOCKS5"},
        {{"tasks", "edit", "1", "--start", "10.0.0.9"}, "Start IP couln't more than End IP!"},
        {{"tasks", "edit", "1", "--port", "0"}, "Please enter an integer between 1 and 65535."},
        {{"tasks", "delete", "2"}, "Delete Scan Task Error!"},
    };
    for (const Case& c : cases) {
        const auto result = RunCli(home.Path(), c.words);
        EXPECT_EQ(result.exitCode, 1) << c.message;
        EXPECT_EQ(result.err, "tessival-cli: " + c.message + "\n");
    }
    const auto listed = RunCli(home.Path(), {"tasks", "list"});
    EXPECT_NE(listed.out.find("1  HTTP  10.0.0.1  10.0.0.5  8080\n1 scan task(s), 5 address(es)"),
              std::string::npos)
        << listed.out;

    ASSERT_EQ(
        RunCli(home.Path(), {"tasks", "edit", "1", "--end", "10.0.1.0", "--type", "FTP"}).exitCode,
        0);
    ASSERT_EQ(RunCli(home.Path(), {"tasks", "delete", "1"}).exitCode, 0);
    EXPECT_NE(RunCli(home.Path(), {"tasks", "list"}).out.find("0 scan task(s)"), std::string::npos);
}

} // namespace
} // namespace tessival
