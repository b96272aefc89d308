#include "core/SettingsFile.h"
#include "store/StoreDatabase.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tessival {
namespace {

using test::CliResult;
using test::RunCli;

// Options away from their defaults, two proxies (one with a login), a web resource, a task.
const std::string kSettings =
    "50 118 58 58 68 88 138 188 388 188 68 118 118 68 388 0 2 180 5000 30000 10 4 HTTP 0 "
    "2130706433 8080 5000 30 5000 45000 30 0 0 0 10 1 1 21 http://127.0.0.1/ok/ 2 ok 2\r\n"
    "1 4 HTTP 2130706433 8080 4 john 4 pass 0.42 1 8 fast one\r\n"
    "0 6 SOCKS5 2130706434 1080 0 0 0 5 0\r\n"
    "1\r\n"
    "4 list 26 http://127.0.0.1/list.html 0\r\n"
    "1\r\n"
    "4 HTTP 9 127.0.0.1 9 127.0.0.9 4 8080 0\r\n";

struct FileState {
    std::string bytes;
    timespec modified{};

    bool operator==(const FileState& other) const
    {
        return bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// Every file of the folder by name, with its bytes and modification time.
std::map<std::string, FileState> Snapshot(const std::filesystem::path& folder)
{
    std::map<std::string, FileState> files;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        FileState state;
        std::ifstream in(item.path(), std::ios::binary);
        state.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        struct stat info {};
        stat(item.path().c_str(), &info);
        state.modified = info.st_mtim;
        files[item.path().filename().string()] = std::move(state);
    }
    return files;
}

// Back-dates every file, so that a rewrite with the same bytes still shows.
void BackDate(const std::filesystem::path& folder)
{
    const timespec times[2] = {{946684800, 0}, {946684800, 0}};
    for (const auto& item : std::filesystem::directory_iterator(folder))
        ASSERT_EQ(utimensat(AT_FDCWD, item.path().c_str(), times, 0), 0);
}

void UseWriteAheadLog(const std::filesystem::path& database)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

const std::vector<std::vector<std::string>> kReadingCommands = {
    {"list"},
    {"list", "--sort", "time", "--format", "csv"},
    {"list", "--format", "json"},
    {"options"},
    {"history", "127.0.0.1:8080"},
    {"export", "-"},
    {"web", "list"},
    {"tasks", "list"},
    {"resources", "list"},
    {"list", "--no-wait"},
    {"options", "--no-wait"},
};

class ReadingCommandsOf : public ::testing::Test {
protected:
    test::TempDir home;

    void RunEachLeavingTheFolderAsItWas()
    {
        BackDate(home.Path());
        const auto before = Snapshot(home.Path());
        for (const auto& words : kReadingCommands) {
            const CliResult result = RunCli(home.Path(), words);
            EXPECT_EQ(result.exitCode, 0) << words.front() << ": " << result.err;
            EXPECT_EQ(result.err, "") << words.front();
            const auto after = Snapshot(home.Path());
            std::vector<std::string> names;
            for (const auto& [name, state] : after)
                names.push_back(name);
            std::vector<std::string> namesBefore;
            for (const auto& [name, state] : before)
                namesBefore.push_back(name);
            EXPECT_EQ(names, namesBefore) << words.front() << " left or removed files";
            for (const auto& [name, state] : before) {
                const auto now = after.find(name);
                if (now != after.end()) {
                    EXPECT_TRUE(now->second == state) << words.front() << " changed " << name;
                }
            }
        }
    }
};

// With a database in either journal mode.
class ReadingCommands : public ReadingCommandsOf, public ::testing::WithParamInterface<bool> {};

TEST_P(ReadingCommands, LeaveEveryFileOfTheFolderUntouched)
{
    home.Write(kSettingsFileName, kSettings);
    // A database with options and history tables, as the writing commands leave it.
    const CliResult option = RunCli(home.Path(), {"options", "set", "check.end-to-end", "off"});
    ASSERT_EQ(option.exitCode, 0) << option.err;
    const CliResult clear = RunCli(home.Path(), {"history", "127.0.0.1:8080", "--clear"});
    ASSERT_EQ(clear.exitCode, 0) << clear.err;
    ASSERT_TRUE(std::filesystem::exists(home.Path() / kStoreFileName));
    if (GetParam())
        UseWriteAheadLog(home.Path() / kStoreFileName);

    RunEachLeavingTheFolderAsItWas();

    // What they read is what is there: the list, the option kept in the database.
    const CliResult list = RunCli(home.Path(), {"list"});
    EXPECT_NE(list.out.find("fast one"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("2 proxy servers"), std::string::npos) << list.out;
    const CliResult options = RunCli(home.Path(), {"options"});
    EXPECT_NE(options.out.find("check.end-to-end"), std::string::npos) << options.out;
}

TEST_F(ReadingCommandsOf, AFolderWithoutADatabaseCreateNone)
{
    home.Write(kSettingsFileName, kSettings);
    RunEachLeavingTheFolderAsItWas();
    EXPECT_FALSE(std::filesystem::exists(home.Path() / kStoreFileName));
}

INSTANTIATE_TEST_SUITE_P(Journal, ReadingCommands, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Wal" : "Rollback"; });

} // namespace
} // namespace tessival
