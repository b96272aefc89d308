#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "support/CliRunner.h"
#include "support/ExtractionTable.h"
#include "support/ProxyText.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace tessival {
namespace {

using test::CliResult;
using test::RunCli;
using test::SavedState;

unsigned FileMode(const std::filesystem::path& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

std::size_t Lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A settings file as a user of both programs may hold it: options away from their defaults,
// three resources, texts with spaces, an empty resource string, all three lists filled.
const std::string kHandWritten =
    "60 120 50 50 70 90 140 190 390 190 70 120 120 70 390 1 1 60 4000 20000 5 6 SOCKS5 1 "
    "2130706433 3128 3000 40 6000 50000 20 1 1 1 5 3 1 19 http://127.0.0.1/ok 6 needle 1 20 "
    "https://127.0.0.1/ok 9 needle ok 1 20 ftp://u:p@127.0.0.1/ 0  2\r\n"
    "1 4 HTTP 2130706433 8080 8 john doe 9 pass word 0.42 1 14 remark  spaced\r\n"
    "0 6 SOCKS5 2130706434 1080 0 0 0 5 0\r\n"
    "2\r\n"
    "9 Some list 26 http://127.0.0.1/list.html 5 a b c\r\n"
    "0 22 http://127.0.0.1/other 0\r\n"
    "2\r\n"
    "4 HTTP 9 127.0.0.1 9 127.0.0.9 4 8080 4 scan\r\n"
    "6 SOCKS5 9 127.0.1.1 9 127.0.1.1 4 1080 0\r\n";

class Cli : public ::testing::Test {
protected:
    test::TempDir home;

    CliResult Run(std::vector<std::string> arguments) { return RunCli(home.Path(), arguments); }

    std::unique_ptr<AppState> Saved() const { return SavedState(home.Path()); }
};

TEST_F(Cli, ListKeepsAHandWrittenSettingsFileByteForByte)
{
    const auto ini = home.Write(kSettingsFileName, kHandWritten);
    chmod(ini.c_str(), 0644);
    const CliResult result = Run({"list"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(home.Read(kSettingsFileName), kHandWritten);
    EXPECT_EQ(FileMode(ini), 0600u);

    // A readable table: a heading, one line per entry in list order, a total.
    ASSERT_EQ(Lines(result.out), 4u) << result.out;
    const auto first = result.out.find("john doe");
    const auto second = result.out.find("127.0.0.2");
    ASSERT_NE(first, std::string::npos) << result.out;
    ASSERT_NE(second, std::string::npos) << result.out;
    EXPECT_LT(first, second);
    for (const char* text : {"Type", "Proxy Server", "Time(s)/Status", "127.0.0.1", "8080", "0.4",
                             "remark  spaced", "SOCKS5", "Not Checked"})
        EXPECT_NE(result.out.find(text), std::string::npos) << text << " in\n" << result.out;
}

TEST_F(Cli, ImportFindsEveryEntryOfTheExtractionTable)
{
    for (const test::ExtractionCase& c : test::ExtractionTable()) {
        test::TempDir caseHome;
        const auto file = caseHome.Write("page.html", c.text);
        const CliResult result = RunCli(caseHome.Path(), {"import", file.string()});
        ASSERT_EQ(result.exitCode, 0) << c.text << "\n" << result.err;
        EXPECT_NE(result.out.find(": " + std::to_string(c.entries.size()) + " new proxy server"),
                  std::string::npos)
            << c.text << "\n"
            << result.out;
        EXPECT_EQ(test::KeyTexts(SavedState(caseHome.Path())->doc.Proxies()), c.entries) << c.text;
    }
}

TEST_F(Cli, ImportAddsToTheListItHasAndReportsFilesItCannotRead)
{
    const auto a = home.Write("a.txt", "1.2.3.4:80 5.6.7.8:81@SOCKS5");
    const auto b = home.Write("b.txt", "1.2.3.4:80 9.9.9.9:99");
    ASSERT_EQ(Run({"import", a.string()}).exitCode, 0);
    const CliResult result = Run({"import", b.string(), (home / "missing.txt").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(Lines(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find("missing.txt"), std::string::npos);
    EXPECT_EQ(
        test::KeyTexts(Saved()->doc.Proxies()),
        (std::vector<std::string>{"HTTP 1.2.3.4 80", "SOCKS5 5.6.7.8 81", "HTTP 9.9.9.9 99"}));
}

TEST_F(Cli, LoadAppendAndSaveGoByExtension)
{
    home.Write(kSettingsFileName, kHandWritten);
    ASSERT_EQ(Run({"save", (home / "all.TVW").string()}).exitCode, 0);
    ASSERT_EQ(Run({"save", (home / "p.pls").string()}).exitCode, 0);
    ASSERT_EQ(Run({"save", (home / "w.pdw").string()}).exitCode, 0);
    const std::string blocks = kHandWritten.substr(kHandWritten.find("2\r\n"));
    EXPECT_EQ(home.Read("all.TVW"), blocks);
    EXPECT_EQ(home.Read("p.pls"), blocks.substr(0, blocks.find("\r\n2\r\n") + 2));
    EXPECT_EQ(FileMode(home / "all.TVW"), 0600u);
    EXPECT_EQ(FileMode(home / "p.pls"), 0600u);

    test::TempDir other;
    auto runOther = [&other](std::vector<std::string> arguments) {
        return RunCli(other.Path(), arguments);
    };
    other.Write("extra.pls", "1\r\n0 4 HTTP 16843009 80 0 0 0 5 0\r\n");
    ASSERT_EQ(runOther({"load", (other / "extra.pls").string()}).exitCode, 0);
    ASSERT_EQ(runOther({"append", (home / "all.TVW").string()}).exitCode, 0);
    auto state = SavedState(other.Path());
    EXPECT_EQ(state->doc.Proxies().Count(), 3u);
    EXPECT_EQ(state->webResources.Count(), 2u);
    EXPECT_EQ(state->scanTasks.Count(), 2u);
    ASSERT_EQ(runOther({"append", (home / "all.TVW").string()}).exitCode, 0);
    state = SavedState(other.Path());
    EXPECT_EQ(state->doc.Proxies().Count(), 3u); // proxies and web rows are not doubled
    EXPECT_EQ(state->webResources.Count(), 2u);
    EXPECT_EQ(state->scanTasks.Count(), 4u); // scan rows are
    ASSERT_EQ(runOther({"load", (home / "w.pdw").string()}).exitCode, 0);
    state = SavedState(other.Path());
    EXPECT_EQ(state->doc.Proxies().Count(), 3u);
    EXPECT_EQ(state->scanTasks.Count(), 4u);
    ASSERT_EQ(runOther({"load", (home / "p.pls").string()}).exitCode, 0);
    EXPECT_EQ(test::Describe(SavedState(other.Path())->doc.Proxies()),
              test::Describe(Saved()->doc.Proxies()));
}

TEST_F(Cli, UsageErrorsExitTwoWithTheUsageOnStderr)
{
    const std::vector<std::vector<std::string>> cases = {
        {},         {"frobnicate"}, {"--nonsense", "list"},       {"list", "extra"},
        {"import"}, {"load"},       {"append", "a.pls", "b.pls"}, {"save"},
    };
    for (const auto& arguments : cases) {
        const CliResult result = Run(arguments);
        std::string shown;
        for (const auto& a : arguments)
            shown += a + " ";
        EXPECT_EQ(result.exitCode, 2) << shown;
        EXPECT_NE(result.err.find("usage: tessival-cli"), std::string::npos) << shown << result.err;
        EXPECT_EQ(result.out, "") << shown;
    }
    // A usage error writes no settings file.
    EXPECT_FALSE(std::filesystem::exists(home / kSettingsFileName));
}

TEST_F(Cli, FailuresExitOneWithOneLineOnStderr)
{
    home.Write(kSettingsFileName, kHandWritten);
    struct Case {
        std::vector<std::string> arguments;
        const char* named; // the line names what failed
    };
    const Case cases[] = {
        {{"load", (home / "missing.pls").string()}, "missing.pls"},
        {{"append", (home / "missing.tvw").string()}, "missing.tvw"},
        {{"import", (home / "missing.txt").string()}, "missing.txt"},
        {{"save", (home / "no-such-folder" / "x.pls").string()}, "x.pls"},
        {{"load", (home / "list.txt").string()}, "list.txt"},
    };
    home.Write("list.txt", "1\r\n0 4 HTTP 1 1 0 0 0 5 0\r\n");
    for (const Case& c : cases) {
        const CliResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.named;
        EXPECT_EQ(Lines(result.err), 1u) << c.named << ":\n" << result.err;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
    }
    // The lists stay as they were.
    EXPECT_EQ(home.Read(kSettingsFileName), kHandWritten);

    const CliResult noHome = RunCli(home / "nowhere", {"list"});
    EXPECT_EQ(noHome.exitCode, 1);
    EXPECT_EQ(Lines(noHome.err), 1u) << noHome.err;
}

TEST_F(Cli, AnUnreadableSettingsFileIsKeptBesideTheNewOne)
{
    const std::string cut = kHandWritten.substr(0, kHandWritten.find("john"));
    home.Write(kSettingsFileName, cut);
    const CliResult result = Run({"list"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("Tessival.ini.bad"), std::string::npos) << result.err;
    EXPECT_EQ(home.Read("Tessival.ini.bad"), cut);
    EXPECT_EQ(FileMode(home / "Tessival.ini.bad"), 0600u);
    EXPECT_EQ(Saved()->general.timedCheckIntervalMinutes, 60u); // what came before the cut
}

} // namespace
} // namespace tessival
