// Another process holding a write transaction on the database (an sqlite3 shell here): the
// command line waits for it, or with --no-wait fails at once, and never takes the database
// for a damaged one.
#include "cli/CheckState.h"
#include "history/CheckHistory.h"
#include "store/OpenStore.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessival {
namespace {

using namespace std::chrono_literals;
using test::CliResult;
using test::RunCli;

// The sqlite3 shell on a database, fed its commands line by line.
class SqliteShell final {
public:
    explicit SqliteShell(const std::filesystem::path& database)
    {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1]})
                close(fd);
            execlp("sqlite3", "sqlite3", "-batch", database.c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~SqliteShell()
    {
        if (in_ >= 0)
            close(in_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    SqliteShell(const SqliteShell&) = delete;
    SqliteShell& operator=(const SqliteShell&) = delete;

    bool Send(std::string_view lines) { return write(in_, lines.data(), lines.size()) > 0; }

    // What the shell printed up to `marker`; false if it never came.
    bool ReadUntil(std::string_view marker, std::string& seen, std::chrono::seconds timeout = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (seen.find(marker) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd ready{out_, POLLIN, 0};
            if (left <= 0ms || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char chunk[512];
            const ssize_t got = read(out_, chunk, sizeof chunk);
            if (got <= 0)
                return false;
            seen.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

std::size_t KeptChecks(const std::filesystem::path& home, const ProxyServer& entry)
{
    std::string note;
    auto store = OpenStore(home, note);
    EXPECT_TRUE(store && CreateHistoryTables(*store)) << note;
    return store ? ReadEntryHistory(*store, entry).size() : 0;
}

void ExpectNothingMovedAside(const std::filesystem::path& home)
{
    for (const auto& item : std::filesystem::directory_iterator(home))
        EXPECT_EQ(item.path().filename().string().find(".bad"), std::string::npos) << item.path();
}

TEST(BusyDatabase, CommandsWaitForAnotherProcessesTransactionAndKeepTheHistory)
{
    test::TempDir home;
    // Nothing listens on port 1: the check fails fast, and its failure is kept.
    const ProxyServer refused = test::LoopbackProxy("HTTP", 1);
    test::SaveCheckState(home.Path(), test::UnreachableResources(), {refused});
    const CliResult first = RunCli(home.Path(), {"check"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(KeptChecks(home.Path(), refused), 1u);

    SqliteShell shell(home / kStoreFileName);
    std::string said;
    ASSERT_TRUE(shell.Send("BEGIN EXCLUSIVE;\nINSERT INTO meta VALUES ('shell', 'x');\n"
                           ".print locked\n"));
    ASSERT_TRUE(shell.ReadUntil("locked", said)) << said;
    const auto lockedAt = std::chrono::steady_clock::now();

    // Told not to wait: each fails at once, saying why, and changes nothing.
    for (const char* command : {"list", "check"}) {
        const CliResult hurried = RunCli(home.Path(), {"--no-wait", command});
        EXPECT_EQ(hurried.exitCode, 1) << command;
        EXPECT_NE(hurried.err.find("Tessival.db is in use by another process (--no-wait)"),
                  std::string::npos)
            << command << ": " << hurried.err;
    }

    CliResult list;
    CliResult check;
    std::thread listing([&] { list = RunCli(home.Path(), {"list"}); });
    std::thread checking([&] { check = RunCli(home.Path(), {"check"}); });
    // Held well past any fixed busy timeout a command might give up after.
    std::this_thread::sleep_until(lockedAt + 9s);
    ASSERT_TRUE(shell.Send("COMMIT;\n.print committed\n"));
    EXPECT_TRUE(shell.ReadUntil("committed", said)) << said;
    listing.join();
    checking.join();

    EXPECT_EQ(said.find("error"), std::string::npos) << said; // the shell's COMMIT went through
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("127.0.0.1"), std::string::npos) << list.out;
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.out.find("checked 1, working 0, failed 1"), std::string::npos) << check.out;
    for (const CliResult* waited : {&list, &check})
        EXPECT_NE(waited->err.find("waiting for another process, which is using"),
                  std::string::npos)
            << waited->err;
    ExpectNothingMovedAside(home.Path());
    EXPECT_EQ(KeptChecks(home.Path(), refused), 2u);
    std::string note;
    auto store = OpenStore(home.Path(), note);
    ASSERT_TRUE(store) << note;
    const bool shellRowKept = store->Read([](sqlite3* db) {
        Statement row(db, "SELECT value FROM meta WHERE name = 'shell'");
        return row.Step() == SQLITE_ROW;
    });
    EXPECT_TRUE(shellRowKept);
}

} // namespace
} // namespace tessival
