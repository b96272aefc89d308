#include "core/AppState.h"
#include "core/FolderLock.h"
#include "core/SettingsFile.h"
#include "support/CliRunner.h"
#include "support/ExtractionTable.h"
#include "support/ProxyText.h"
#include "support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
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
    EXPECT_EQ(FileMode(ini), 0644u); // not even rewritten
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Path()),
                            std::filesystem::directory_iterator()),
              1);

    // A readable table: a heading, one line per entry in list order, a total.
    ASSERT_EQ(Lines(result.out), 4u) << result.out;
    const auto first = result.out.find("john doe");
    const auto second = result.out.find("127.0.0.2");
    ASSERT_NE(first, std::string::npos) << result.out;
    ASSERT_NE(second, std::string::npos) << result.out;
    EXPECT_LT(first, second);
    for (const char* text : {"Type", "Proxy Server", "Time (s) / Status", "127.0.0.1", "8080",
                             "0.4", "remark  spaced", "SOCKS5", "Not Checked"})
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
        EXPECT_EQ(test::KeyTexts(SavedState(caseHome.Path())->doc.Store().Snapshot()), c.entries)
            << c.text;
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
        test::KeyTexts(Saved()->doc.Store().Snapshot()),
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
    EXPECT_EQ(state->doc.Store().Count(), 3u);
    EXPECT_EQ(state->webResources.Count(), 2u);
    EXPECT_EQ(state->scanTasks.Count(), 2u);
    ASSERT_EQ(runOther({"append", (home / "all.TVW").string()}).exitCode, 0);
    state = SavedState(other.Path());
    EXPECT_EQ(state->doc.Store().Count(), 3u); // proxies and web rows are not doubled
    EXPECT_EQ(state->webResources.Count(), 2u);
    EXPECT_EQ(state->scanTasks.Count(), 4u); // scan rows are
    ASSERT_EQ(runOther({"load", (home / "w.pdw").string()}).exitCode, 0);
    state = SavedState(other.Path());
    EXPECT_EQ(state->doc.Store().Count(), 3u);
    EXPECT_EQ(state->scanTasks.Count(), 4u);
    ASSERT_EQ(runOther({"load", (home / "p.pls").string()}).exitCode, 0);
    EXPECT_EQ(test::Describe(SavedState(other.Path())->doc.Store().Snapshot()),
              test::Describe(Saved()->doc.Store().Snapshot()));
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

    const CliResult notAFolder = RunCli(home / "list.txt", {"list"});
    EXPECT_EQ(notAFolder.exitCode, 1);
    EXPECT_EQ(Lines(notAFolder.err), 1u) << notAFolder.err;
}

TEST_F(Cli, AnUnreadableSettingsFileIsKeptBesideTheNewOne)
{
    const std::string cut = kHandWritten.substr(0, kHandWritten.find("john"));
    home.Write(kSettingsFileName, cut);
    // Reading shows what it can and writes nothing.
    const CliResult listed = Run({"list"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_NE(listed.err.find("warning"), std::string::npos) << listed.err;
    EXPECT_FALSE(std::filesystem::exists(home / "Tessival.ini.bad"));

    const auto file = home.Write("more.txt", "9.9.9.9:99");
    const CliResult result = Run({"import", file.string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("Tessival.ini.bad"), std::string::npos) << result.err;
    EXPECT_EQ(home.Read("Tessival.ini.bad"), cut);
    EXPECT_EQ(FileMode(home / "Tessival.ini.bad"), 0600u);
    EXPECT_EQ(Saved()->general.timedCheckIntervalMinutes, 60u); // what came before the cut
}

TEST_F(Cli, ADamagedSettingsFileWhoseCopyCannotBeKeptIsNotReplaced)
{
    const std::string cut = kHandWritten.substr(0, kHandWritten.find("john"));
    home.Write(kSettingsFileName, cut);
    std::filesystem::create_directory(home / "Tessival.ini.bad"); // the copy cannot be made
    const auto file = home.Write("more.txt", "9.9.9.9:99");
    const CliResult result = Run({"import", file.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(Lines(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find("nothing was changed"), std::string::npos) << result.err;
    EXPECT_EQ(home.Read(kSettingsFileName), cut);
}

TEST_F(Cli, EveryCommandExplainsItselfAndTheReadmeExamplesParse)
{
    const std::vector<std::vector<std::string>> commands = {
        {},
        {"import"},
        {"list"},
        {"export"},
        {"remove"},
        {"clear"},
        {"load"},
        {"append"},
        {"save"},
        {"web"},
        {"web", "add"},
        {"web", "edit"},
        {"web", "delete"},
        {"web", "list"},
        {"download"},
        {"tasks", "add"},
        {"scan"},
        {"check"},
        {"options"},
        {"options", "set"},
        {"options", "reset"},
        {"resources"},
        {"resources", "test"},
        {"resources", "use"},
        {"browser-proxy"},
        {"browser-proxy", "set"},
    };
    for (auto words : commands) {
        for (const char* help : {"--help", "-h"}) {
            auto asked = words;
            asked.push_back(help);
            const CliResult result = Run(asked);
            EXPECT_EQ(result.exitCode, 0) << asked[0];
            EXPECT_NE(result.out.find("Usage:"), std::string::npos) << result.out;
            EXPECT_EQ(result.err, "");
        }
    }
    const CliResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("tessival-cli ", 0), 0u) << version.out;

    // Each example of the README and of the man page parses (asked for its help, it runs
    // nothing).
    std::vector<std::string> lines;
    {
        std::ifstream readmeFile(TESSIVAL_SOURCE_DIR "/README.md");
        for (std::string line; std::getline(readmeFile, line);)
            if (line.starts_with("    tessival-cli "))
                lines.push_back(line.substr(4));
        std::ifstream manFile(TESSIVAL_SOURCE_DIR "/packaging/tessival-cli.1");
        for (std::string line; std::getline(manFile, line);) {
            if (!line.starts_with("tessival-cli "))
                continue;
            for (std::size_t dash = line.find("\\-"); dash != std::string::npos;
                 dash = line.find("\\-", dash))
                line.erase(dash, 1);
            lines.push_back(line);
        }
    }
    std::size_t examples = 0;
    for (std::string line : lines) {
        line = line.substr(0, line.find(" #"));
        std::vector<std::string> words;
        for (std::size_t i = 0; i < line.size();) {
            const auto space = line.find(' ', i);
            const std::string word = line.substr(i, space - i);
            if (!word.empty())
                words.push_back(word);
            i = space == std::string::npos ? line.size() : space + 1;
        }
        if (words.size() < 2 || words[1].starts_with("[") || words[1] == "COMMAND")
            continue;
        words.erase(words.begin());
        // RunCli names the data folder itself.
        if (words.size() > 2 && words[0] == "--home")
            words.erase(words.begin(), words.begin() + 2);
        words.push_back("--help");
        const CliResult result = RunCli(home.Path(), words);
        EXPECT_EQ(result.exitCode, 0) << line << "\n" << result.err;
        ++examples;
    }
    EXPECT_GE(examples, 8u);
}

TEST_F(Cli, UsageErrorsSayWhatWasWrongInOneLine)
{
    const std::vector<std::vector<std::string>> cases = {
        {"import", "--help-me"},
        {"list", "--format", "xml"},
        {"list", "--sort", "colour"},
        {"export"},
        {"options", "set", "check.threads"},
        {"resources", "add", "http://127.0.0.1/"},
        {"--home", "", "list"},
    };
    for (const auto& words : cases) {
        const CliResult result = Run(words);
        EXPECT_EQ(result.exitCode, 2) << words[0] << " " << words[1];
        EXPECT_EQ(Lines(result.err), 1u) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(home / kSettingsFileName));
    // --opt=value is the same as --opt value.
    EXPECT_EQ(RunCli(home.Path(), {"list", "--format=csv"}).out,
              "ticked,type,address,port,user,password,time,status,remark,"
              "reason,anonymity,exit_address,country,last_checked,"
              "checks,success_rate,median_time,last_working,consecutive_failures\n");
}

TEST_F(Cli, OptionsAreShownSetWithTheDialogsRulesAndReset)
{
    ASSERT_EQ(Run({"options", "set", "check.threads", "200"}).exitCode, 0);
    ASSERT_EQ(Run({"options", "set", "download.connect-timeout", "599"}).exitCode, 0);
    ASSERT_EQ(Run({"options", "set", "download.use-proxy", "on"}).exitCode, 0);
    ASSERT_EQ(Run({"options", "set", "download.proxy-address", "127.0.0.1"}).exitCode, 0);
    const CliResult shown = Run({"options"});
    ASSERT_EQ(shown.exitCode, 0);
    for (const char* line : {"check.threads", "200", "download.proxy-address", "127.0.0.1"})
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
    auto saved = Saved();
    EXPECT_EQ(saved->doc.GetCheckOptions().threads, 200u);
    EXPECT_EQ(saved->webResources.GetDownloadOptions().connectTimeoutMs, 599000u);
    EXPECT_EQ(saved->webResources.GetDownloadOptions().useProxy, 1);
    EXPECT_EQ(saved->webResources.GetDownloadOptions().proxyAddress, 0x7F000001u);

    struct Refused {
        std::vector<std::string> words;
        const char* rule;
    };
    const Refused refusals[] = {
        {{"download.connect-timeout", "600"}, "Please enter an integer between 1 and 599."},
        {{"timed-check.interval", "5"}, "Please enter an integer between 10 and 99999."},
        {{"check.best-count", "39"}, "Please enter an integer between 1 and 38."},
        {{"check.threads", "many"}, "Please enter a positive integer."},
        {{"check.threads", "20001"}, "Please enter an integer between 1 and 20000."},
        {{"scan.threads", "501"}, "Please enter an integer between 1 and 500."},
        {{"download.proxy-port", "0"}, "Please enter an integer between 1 and 65535."},
        {{"download.use-proxy", "maybe"}, "Please enter on or off."},
        {{"no.such-option", "1"}, "no such option"},
    };
    const std::string before = home.Read(kSettingsFileName);
    for (const Refused& r : refusals) {
        std::vector<std::string> words = {"options", "set"};
        words.insert(words.end(), r.words.begin(), r.words.end());
        const CliResult result = Run(words);
        EXPECT_EQ(result.exitCode, 1) << r.words[0];
        EXPECT_NE(result.err.find(r.rule), std::string::npos) << result.err;
    }
    EXPECT_EQ(Saved()->doc.GetCheckOptions().threads, 200u);

    ASSERT_EQ(Run({"options", "reset", "check.threads"}).exitCode, 0);
    saved = Saved();
    EXPECT_EQ(saved->doc.GetCheckOptions().threads, CheckOptions{}.threads);
    EXPECT_EQ(saved->webResources.GetDownloadOptions().connectTimeoutMs, 599000u);
    ASSERT_EQ(Run({"options", "reset"}).exitCode, 0);
    EXPECT_EQ(Saved()->webResources.GetDownloadOptions(), DownloadOptions{});
}

TEST_F(Cli, ResourcesKeepOneActivePageForEachScheme)
{
    ASSERT_EQ(Run({"resources", "add", "HTTP://127.0.0.1:1/ok", "needle"}).exitCode, 0);
    auto saved = Saved();
    ASSERT_EQ(saved->checkResources.size(), 9u);
    EXPECT_EQ(saved->checkResources.back().verifyUrl, "http://127.0.0.1:1/ok");
    EXPECT_EQ(saved->checkResources.back().active, 0);

    ASSERT_EQ(Run({"resources", "use", "9"}).exitCode, 0);
    saved = Saved();
    EXPECT_EQ(saved->checkResources[0].active, 0); // the other http:// page gave way
    EXPECT_EQ(saved->doc.ActiveChecks().httpVerifyUrl, "http://127.0.0.1:1/ok");
    EXPECT_EQ(saved->doc.ActiveChecks().httpVerifyString, "needle");

    // The only active ftp:// page cannot go: the check would have nothing to verify FTP with.
    const CliResult refused = Run({"resources", "delete", "7"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("active"), std::string::npos) << refused.err;
    EXPECT_EQ(Saved()->checkResources.size(), 9u);
    ASSERT_EQ(Run({"resources", "delete", "8"}).exitCode, 0);
    ASSERT_EQ(Run({"resources", "edit", "8", "--string", "haystack"}).exitCode, 0);
    EXPECT_EQ(Saved()->checkResources[7].verifyString, "haystack");
    EXPECT_EQ(Run({"resources", "add", std::string(1001, 'u'), "x"}).exitCode, 1);

    const CliResult listed = Run({"resources", "list"});
    EXPECT_NE(listed.out.find("[x]  http://127.0.0.1:1/ok"), std::string::npos) << listed.out;
}

TEST_F(Cli, EachNewImportFormKeepsItsTypeAndCredentialsAndExportsThem)
{
    const auto file = home.Write("mixed.txt", "1.2.3.4:80\n5.6.7.8:1080@SOCKS5\n9.9.9.9:3128\n");
    ASSERT_EQ(Run({"import", file.string()}).exitCode, 0);
    const CliResult json = Run({"export", "-", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find(R"("type": "SOCKS5", "address": "5.6.7.8", "port": 1080)"),
              std::string::npos)
        << json.out;
    const CliResult socks = Run({"export", "-", "--type", "socks5"});
    EXPECT_EQ(socks.out, "socks5://5.6.7.8:1080\n");
    const CliResult plain = Run({"export", "-", "--plain", "--type", "HTTP"});
    EXPECT_EQ(plain.out, "1.2.3.4:80\n9.9.9.9:3128\n");

    ASSERT_EQ(Run({"export", (home / "out.csv").string()}).exitCode, 0);
    EXPECT_EQ(Lines(home.Read("out.csv")), 4u);
    EXPECT_EQ(FileMode(home / "out.csv"), 0600u);
    EXPECT_EQ(Run({"export", (home / "out.xml").string()}).exitCode, 1);

    const CliResult sorted = Run({"list", "--sort", "address", "--descending", "--format", "csv"});
    EXPECT_NE(sorted.out.find("9.9.9.9"), std::string::npos);
    EXPECT_LT(sorted.out.find("9.9.9.9"), sorted.out.find("1.2.3.4")) << sorted.out;

    EXPECT_EQ(Run({"remove"}).exitCode, 1); // without a filter it would be clear
    const CliResult removed = Run({"remove", "--type", "SOCKS5"});
    EXPECT_EQ(removed.out, "1 proxy server removed, 2 left\n");
    ASSERT_EQ(Run({"clear"}).exitCode, 0);
    EXPECT_EQ(Saved()->doc.Store().Count(), 0u);
}

TEST_F(Cli, ImportReadsStandardInputAndListShowsControlBytes)
{
    const std::string script = std::string("printf '1.2.3.4:80\\n' | ") + TESSIVAL_CLI +
                               " --home '" + home.Path().string() + "' import -";
    const CliResult piped = test::RunProgram({"sh", "-c", script});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, "standard input: 1 new proxy server\n");

    // A remark loaded from a list file holds an escape sequence.
    const std::string remark = "\x1b]0;pwn\x07";
    const auto list =
        home.Write("evil.pls", "1\r\n0 4 HTTP 16843009 80 0 0 0 5 " +
                                   std::to_string(remark.size()) + " " + remark + "\r\n");
    ASSERT_EQ(Run({"append", list.string()}).exitCode, 0);
    const CliResult shown = Run({"list"});
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
    EXPECT_NE(shown.out.find("\\x1b]0;pwn\\x07"), std::string::npos) << shown.out;
}

// Two processes that change one folder take turns: neither save loses the other's entries.
TEST_F(Cli, CommandsOnOneFolderTakeTurnsOnItsLock)
{
    std::string a, b;
    for (int i = 1; i <= 30; ++i) {
        a += "127.0.1." + std::to_string(i) + ":8080\n";
        b += "127.0.2." + std::to_string(i) + ":8080\n";
    }
    const auto fileA = home.Write("a.txt", a);
    const auto fileB = home.Write("b.txt", b);

    std::optional<FolderLock> held(std::in_place);
    ASSERT_EQ(held->TryLock(home.Path(), "the test", nullptr), FolderLock::Result::Locked);
    const CliResult refused = Run({"--no-wait", "import", fileA.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("in use by the test"), std::string::npos) << refused.err;

    std::thread first([&] { Run({"import", fileA.string()}); });
    std::thread second([&] { Run({"import", fileB.string()}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(home / kSettingsFileName)) << "both wait";
    held.reset();
    first.join();
    second.join();
    EXPECT_EQ(Saved()->doc.Store().Count(), 60u);
}

// Without --home or TESSIVAL_HOME, an installed copy keeps its state in the user's config folder.
TEST_F(Cli, TheDefaultDataFolderIsTheUsersConfigFolder)
{
    const auto file = home.Write("list.txt", "1.2.3.4:80");
    const std::string config = "XDG_CONFIG_HOME=" + (home / "config").string();
    const CliResult imported = test::RunProgram(
        {"env", "-u", "TESSIVAL_HOME", config, TESSIVAL_CLI, "import", file.string()});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const auto folder = home / "config" / "tessival";
    EXPECT_EQ(SavedState(folder)->doc.Store().Count(), 1u);
    EXPECT_EQ(FileMode(folder), 0700u);

    const std::string variable = "TESSIVAL_HOME=" + folder.string();
    const CliResult listed = test::RunProgram({"env", variable, TESSIVAL_CLI, "list"});
    EXPECT_NE(listed.out.find("1.2.3.4"), std::string::npos) << listed.out;
    // A reading command creates no folder.
    const std::string nowhere = "TESSIVAL_HOME=" + (home / "nowhere").string();
    EXPECT_EQ(test::RunProgram({"env", nowhere, TESSIVAL_CLI, "list"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(home / "nowhere"));
}

// Nothing to show for a run is a failure with its first reason, not a success.
TEST_F(Cli, ADownloadInWhichEveryPageFailedExitsOneWithTheFirstReason)
{
    ASSERT_EQ(Run({"web", "add", "http://127.0.0.1:1/list.txt", "--name", "closed"}).exitCode, 0);
    const CliResult result = Run({"download"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("every page failed; the first: Web: closed: "), std::string::npos)
        << result.err;
    EXPECT_EQ(Lines(result.err), 1u) << result.err;
}

} // namespace
} // namespace tessival
