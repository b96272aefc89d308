// What the commands print: a line for each change they make, each address:port once in the
// plain export, and a proxy table that fits a terminal.
#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessival {
namespace {

using test::CliResult;
using test::RunCli;

class CommandOutput : public ::testing::Test {
protected:
    test::TempDir home;

    CliResult Run(std::vector<std::string> words) { return RunCli(home.Path(), words); }

    void Import(const std::string& text)
    {
        const auto file = home.Write("import.txt", text);
        const CliResult result = Run({"import", file.string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
};

TEST_F(CommandOutput, ChangesSayWhatTheyDidInOneLine)
{
    Import("1.2.3.4:80\n5.6.7.8:1080@SOCKS5\n");
    const struct {
        std::vector<std::string> words;
        std::string out;
    } cases[] = {
        {{"resources", "add", "HTTP://127.0.0.1:1/ok", "needle"},
         "added check resource 9: http://127.0.0.1:1/ok (not active; \"resources use 9\" makes "
         "it its scheme's)\n"},
        {{"resources", "use", "9"},
         "check resource 9 is the active one of its scheme: http://127.0.0.1:1/ok\n"},
        {{"options", "set", "check.threads", "0200"}, "set check.threads = 200\n"},
        {{"options", "set", "download.use-proxy", "on"}, "set download.use-proxy = on\n"},
        {{"save", (home / "all.tvw").string()},
         (home / "all.tvw").string() + ": saved 2 proxy servers, 0 web resources, 0 scan tasks\n"},
        {{"save", (home / "p.pls").string()},
         (home / "p.pls").string() + ": saved 2 proxy servers\n"},
        {{"web", "add", "http://127.0.0.1:1/a.txt", "--name", "First"},
         "added web resource 1: First (http://127.0.0.1:1/a.txt)\n"},
        {{"web", "add", "http://127.0.0.1:1/b.txt", "--name", "Second"},
         "added web resource 2: Second (http://127.0.0.1:1/b.txt)\n"},
        {{"web", "add", "http://127.0.0.1:1/c.txt", "--name", "Third"},
         "added web resource 3: Third (http://127.0.0.1:1/c.txt)\n"},
        {{"web", "enable", "2", "1"}, "enabled 2 web resources: Second, First\n"},
        {{"web", "delete", "3", "1"}, "deleted 2 web resources: First, Third; 1 left\n"},
        {{"web", "delete", "1"}, "deleted 1 web resource: Second; 0 left\n"},
    };
    for (const auto& c : cases) {
        const CliResult result = Run(c.words);
        EXPECT_EQ(result.exitCode, 0) << c.words[0] << ": " << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
    // A refused change says only why.
    const CliResult refused = Run({"resources", "add", "ftp://127.0.0.1/", ""});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(test::SavedState(home.Path())->checkResources.size(), 9u);
}

TEST_F(CommandOutput, PlainExportWritesEachAddressAndPortOnce)
{
    Import("1.2.3.4:80\n1.2.3.4:80@SOCKS5\nhttp://ann:pw@1.2.3.4:80\n5.6.7.8:81@HTTPS\n"
           "1.2.3.4:8080\n");
    const CliResult plain = Run({"export", "-", "--plain"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, "1.2.3.4:80\n5.6.7.8:81\n1.2.3.4:8080\n");
    // The typed export keeps one line an entry.
    EXPECT_EQ(Run({"export", "-"}).out, "http://1.2.3.4:80\nsocks5://1.2.3.4:80\n"
                                        "http://ann:pw@1.2.3.4:80\nhttps://5.6.7.8:81\n"
                                        "http://1.2.3.4:8080\n");
    const auto file = home / "plain.txt";
    const CliResult written = Run({"export", file.string(), "--plain"});
    EXPECT_EQ(written.err, file.string() + ": 3 addresses:ports of 5 proxy servers written\n");
    EXPECT_EQ(home.Read("plain.txt"), plain.out);
}

// Runs tessival-cli with its standard output on a terminal, as a user at a shell would.
std::string RunOnTerminal(const std::filesystem::path& home, const std::vector<std::string>& words)
{
    std::vector<std::string> argv = {TESSIVAL_CLI, "--home", home.string()};
    argv.insert(argv.end(), words.begin(), words.end());
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 100;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    EXPECT_GT(pid, 0);
    if (pid <= 0)
        return {};
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{terminal, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            ADD_FAILURE() << "no end of output in time";
            kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once the program has gone and closed its side
        out.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    // The terminal turns each "\n" into "\r\n".
    for (std::size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at))
        out.erase(at, 1);
    return out;
}

TEST_F(CommandOutput, ListShowsTheColumnsAskedForAndFitsATerminal)
{
    Import("http://ann:secret@1.2.3.4:80\n5.6.7.8:1080@SOCKS5\n");

    const std::string everything = Run({"list"}).out;
    EXPECT_NE(everything.find("Password"), std::string::npos) << everything;

    const struct {
        std::vector<std::string> columns;
        std::string out;
    } cases[] = {
        {{"--columns", "type,address"},
         "Type    Proxy Server\n"
         "HTTP    1.2.3.4\n"
         "SOCKS5  5.6.7.8\n"
         "2 proxy servers\n"},
        // The table's order, whatever the order asked.
        {{"--columns", "port,ticked"},
         "     Port\n"
         "[ ]  80\n"
         "[ ]  1080\n"
         "2 proxy servers\n"},
        {{"--columns=user", "--columns", "country"},
         "User  Country\n"
         "ann\n"
         "\n"
         "2 proxy servers\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"list"};
        words.insert(words.end(), c.columns.begin(), c.columns.end());
        const CliResult result = Run(words);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.out) << c.columns[1];
    }

    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--columns", "type,colour"},
          std::vector<std::string>{"--columns", ""},
          std::vector<std::string>{"--columns", "type", "--format", "csv"}}) {
        std::vector<std::string> words = {"list"};
        words.insert(words.end(), wrong.begin(), wrong.end());
        const CliResult result = Run(words);
        EXPECT_EQ(result.exitCode, 2) << wrong[1];
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("usage"), std::string::npos) << result.err;
    }

    // A terminal gets the compact table; a pipe keeps every column.
    const std::string shown = RunOnTerminal(home.Path(), {"list"});
    EXPECT_EQ(shown, "     Type    Proxy Server  Port  User  Time (s) / Status  Remark\n"
                     "[ ]  HTTP    1.2.3.4       80    ann   Not Checked\n"
                     "[ ]  SOCKS5  5.6.7.8       1080        Not Checked\n"
                     "2 proxy servers\n");
    EXPECT_EQ(RunOnTerminal(home.Path(), {"list", "--columns", "address"}),
              "Proxy Server\n1.2.3.4\n5.6.7.8\n2 proxy servers\n");
}

} // namespace
} // namespace tessival
