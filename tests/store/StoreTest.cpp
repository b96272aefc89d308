/*
 * Tests the local SQLite store: opening it in a directory, writing and reading per-entry check
 * facts keyed by the whole entry, rolling back failed transactions, handling damaged, busy or
 * unopenable files, and keeping trust options with their value checks. Most tests open the store
 * in a temporary directory, close it, and open it again to show the data survived, and the note
 * string carries whatever the open had to report. Some tests reach the file directly through
 * sqlite3, either to change the schema or to hold a lock from a second connection.
 */
#include "store/EntryFacts.h"
#include "store/OpenStore.h"
#include "store/TrustOptions.h"
#include "support/TempDir.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sqlite3.h>
#include <thread>

namespace tessival {
namespace {

// Every entry shares one fixed address, so only the type, port, user and password tell entries
// apart.
ProxyServer Entry(std::string type, std::uint16_t port, std::string user = {},
                  std::string password = {})
{
    ProxyServer entry;
    entry.type = std::move(type);
    entry.address = 0x7F000001;
    entry.port = port;
    entry.user = std::move(user);
    entry.password = std::move(password);
    return entry;
}

// Reads the whole file as raw bytes, so tests can search the database file for text that must or
// must not appear in it.
std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Besides opening, this expects an empty note, since a clean open has nothing to report; it still
// returns the store, possibly null, so callers assert on it.
std::unique_ptr<StoreDatabase> Open(const std::filesystem::path& home)
{
    std::string note;
    auto store = OpenStore(home, note);
    EXPECT_TRUE(store) << note;
    EXPECT_EQ(note, "");
    return store;
}

TEST(StoreTest, FactsOutliveTheProgramAndFollowTheWholeKey)
{
    test::TempDir dir;
    const ProxyServer plain = Entry("SOCKS5", 1080);
    const ProxyServer withUser = Entry("SOCKS5", 1080, "ann", "hunter2-secret");
    const ProxyServer otherPassword = Entry("SOCKS5", 1080, "ann", "other");
    const EntryFacts passed{"", "elite", "127.0.0.3", "DE", 1700000000};
    const EntryFacts failed{"needs a password", "", "", "", 1700000001};
    {
        auto store = Open(dir.Path());
        ASSERT_TRUE(store);
        const std::vector<std::pair<ProxyServer, EntryFacts>> batch = {{plain, passed},
                                                                       {withUser, failed}};
        ASSERT_TRUE(WriteEntryFacts(*store, batch));
        // The key covers the password and the type: changing either gives a different key, which
        // is why otherPassword finds no facts after reopening.
        EXPECT_NE(store->EntryKey(withUser), store->EntryKey(otherPassword));
        EXPECT_NE(store->EntryKey(plain), store->EntryKey(Entry("SOCKS4", 1080)));
    }
    auto store = Open(dir.Path());
    ASSERT_TRUE(store);
    const auto all = ReadAllEntryFacts(*store);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at(store->EntryKey(plain)), passed);
    EXPECT_EQ(all.at(store->EntryKey(withUser)), failed);
    EXPECT_FALSE(all.contains(store->EntryKey(otherPassword)));
    // The key is salted and hashed: no password stands in the file.
    const std::string bytes = FileBytes(dir / kStoreFileName);
    EXPECT_EQ(bytes.find("hunter2-secret"), std::string::npos);
    EXPECT_NE(bytes.find("needs a password"), std::string::npos);
    // The database file must have no group or other permission bits set.
    const auto perms = std::filesystem::status(dir / kStoreFileName).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST(StoreTest, AFailedBatchLeavesWhatWasCommitted)
{
    test::TempDir dir;
    auto store = Open(dir.Path());
    ASSERT_TRUE(store);
    const std::vector<std::pair<ProxyServer, EntryFacts>> first = {
        {Entry("HTTP", 1), EntryFacts{"refused", "", "", "", 1}}};
    ASSERT_TRUE(WriteEntryFacts(*store, first));
    // A transaction that fails half-way keeps nothing of itself.
    EXPECT_FALSE(store->InTransaction([&](sqlite3*) {
        EXPECT_TRUE(store->Exec("DELETE FROM entry_facts"));
        return false;
    }));
    EXPECT_EQ(ReadAllEntryFacts(*store).size(), 1u);
}

TEST(StoreTest, AnUnreadableDatabaseIsKeptAsideAndAFreshOneStarted)
{
    test::TempDir dir;
    // 8192 bytes of 'x' is not a database, so the open reports it as unreadable, moves it to the
    // .bad name, and starts a fresh store that can still be written.
    const std::string garbage(8192, 'x');
    dir.Write(kStoreFileName, garbage);
    std::string note;
    auto store = OpenStore(dir.Path(), note);
    ASSERT_TRUE(store) << note;
    EXPECT_NE(note.find("could not be read"), std::string::npos) << note;
    EXPECT_NE(note.find("Tessival.db.bad"), std::string::npos) << note;
    EXPECT_EQ(FileBytes(dir / "Tessival.db.bad"), garbage);
    const std::vector<std::pair<ProxyServer, EntryFacts>> batch = {
        {Entry("HTTP", 1), EntryFacts{"refused", "", "", "", 1}}};
    EXPECT_TRUE(WriteEntryFacts(*store, batch));
    store.reset();

    // A second damaged file does not overwrite the first one kept.
    dir.Write(kStoreFileName, "SQLite format 3" + std::string(100, '\0'));
    store = OpenStore(dir.Path(), note);
    ASSERT_TRUE(store) << note;
    EXPECT_NE(note.find("Tessival.db.bad.1"), std::string::npos) << note;
    EXPECT_EQ(FileBytes(dir / "Tessival.db.bad"), garbage);
}

// Another process's write transaction (here a second connection holding BEGIN EXCLUSIVE) makes
// an open wait or give up; it never moves the database aside or loses what it holds.
TEST(StoreTest, ABusyDatabaseIsWaitedForAndNeverMovedAside)
{
    test::TempDir dir;
    const std::vector<std::pair<ProxyServer, EntryFacts>> batch = {
        {Entry("HTTP", 1), EntryFacts{"refused", "", "", "", 1}}};
    ASSERT_TRUE(WriteEntryFacts(*Open(dir.Path()), batch));

    sqlite3* other = nullptr;
    // A second raw connection takes an exclusive lock and leaves an insert uncommitted, so any
    // other open must wait for it.
    ASSERT_EQ(sqlite3_open((dir / kStoreFileName).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO meta VALUES ('other', 'x')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    std::string note;
    // With a 100 ms limit the open gives up, returning null with an in-use note, and does not move
    // the file.
    EXPECT_FALSE(OpenStore(dir.Path(), note, StoreWait{std::chrono::milliseconds(100), {}}));
    EXPECT_NE(note.find("in use by another process"), std::string::npos) << note;

    std::atomic<int> told = 0;
    std::atomic<bool> opened = false;
    std::size_t factsSeen = 0;
    std::thread waiter([&] {
        std::string waitNote;
        // With no time limit the open blocks until the lock is gone, and the callback counts how
        // often the wait is announced.
        StoreWait patient{std::nullopt, [&](const std::filesystem::path&) { ++told; }};
        if (auto store = OpenStore(dir.Path(), waitNote, patient)) {
            factsSeen = ReadAllEntryFacts(*store).size();
            opened = true;
        }
    });
    // Polls at 10 ms for up to 500 rounds, about five seconds, until the waiter reports that it is
    // waiting.
    for (int i = 0; i < 500 && told == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(told, 1); // a second's wait is told, and not over again
    EXPECT_FALSE(opened);
    // Committing releases the lock, so the waiting open can finish and read the one fact written
    // before the lock was taken.
    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(other);
    waiter.join();
    sqlite3_close(other);
    EXPECT_TRUE(opened);
    EXPECT_EQ(factsSeen, 1u);
    EXPECT_EQ(told, 1);
    // No file in the directory carries .bad, so the busy database was never treated as damaged.
    for (const auto& item : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(item.path().filename().string().find(".bad"), std::string::npos) << item.path();
    sqlite3* check = nullptr;
    ASSERT_EQ(sqlite3_open((dir / kStoreFileName).c_str(), &check), SQLITE_OK);
    {
        Statement kept(check, "SELECT value FROM meta WHERE name = 'other'");
        EXPECT_EQ(kept.Step(), SQLITE_ROW); // the other side's commit went through
    }
    sqlite3_close(check);
}

// Only damage moves a database aside: one that cannot be opened for another reason is left.
TEST(StoreTest, AnUnopenableDatabaseIsLeftWhereItIs)
{
    test::TempDir dir;
    // A directory standing where the database file should be cannot be opened: the open fails with
    // a note, and nothing is moved aside.
    std::filesystem::create_directory(dir / kStoreFileName);
    std::string note;
    EXPECT_FALSE(OpenStore(dir.Path(), note));
    EXPECT_FALSE(note.empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir / kStoreFileName));
    EXPECT_FALSE(std::filesystem::exists(dir / "Tessival.db.bad"));
}

TEST(StoreTest, OptionsDefaultToEndToEndAndKeepWhatIsSet)
{
    test::TempDir dir;
    {
        auto store = Open(dir.Path());
        ASSERT_TRUE(store);
        EXPECT_EQ(LoadTrustOptions(*store), TrustOptions{});
        EXPECT_TRUE(TrustOptions{}.endToEnd);
        TrustOptions options;
        // SetTrustOption returns an error that is empty on success, so each false here means the
        // value was accepted; the CA file is written first because the option needs an existing
        // file.
        ASSERT_FALSE(SetTrustOption(options, kEndToEndOption, "off"));
        ASSERT_FALSE(SetTrustOption(options, kJudgeUrlOption, "http://127.0.0.1:8899/json"));
        ASSERT_FALSE(SetTrustOption(options, kCaFileOption, dir.Write("ca.pem", "x").string()));
        ASSERT_FALSE(SetTrustOption(options, kTargetUrlOption, "https://127.0.0.1:8443/t"));
        ASSERT_FALSE(SetTrustOption(options, kTargetStringOption, "welcome back"));
        ASSERT_FALSE(SetTrustOption(options, kTargetStatusOption, "204"));
        ASSERT_TRUE(SaveTrustOptions(*store, options));
    }
    auto store = Open(dir.Path());
    const TrustOptions loaded = LoadTrustOptions(*store);
    EXPECT_FALSE(loaded.endToEnd);
    EXPECT_EQ(loaded.judgeUrl, "http://127.0.0.1:8899/json");
    EXPECT_EQ(loaded.caFile, (dir / "ca.pem").string());
    EXPECT_EQ(loaded.targetUrl, "https://127.0.0.1:8443/t");
    EXPECT_EQ(loaded.targetString, "welcome back");
    EXPECT_EQ(loaded.targetStatus, 204u);
    EXPECT_EQ(TrustOptions{}.targetStatus, 200u);
}

TEST(StoreTest, JudgeUrlsAreSplitAtSpaces)
{
    // Splits at spaces and tabs and drops leading, trailing and repeated whitespace, so input that
    // is all whitespace gives an empty list.
    EXPECT_EQ(JudgeUrls("  http://a/j \t https://b:81/j  "),
              (std::vector<std::string>{"http://a/j", "https://b:81/j"}));
    EXPECT_TRUE(JudgeUrls("   ").empty());
}

TEST(StoreTest, FactsKeepWhetherTheTargetPassedAlsoInAnOlderDatabase)
{
    test::TempDir dir;
    // A database made before the target was checked: its facts table lacks the column.
    {
        auto store = Open(dir.Path());
        ASSERT_TRUE(store);
        // Rebuilds the facts table without the column for the target result, as an older database
        // had it; reopening must still read back the sixth field, "passed" or "failed", exactly as
        // written.
        ASSERT_TRUE(store->Exec("DROP TABLE entry_facts"));
        ASSERT_TRUE(store->Exec("CREATE TABLE entry_facts (entry_key TEXT PRIMARY KEY, reason "
                                "TEXT NOT NULL, level TEXT NOT NULL, exit_address TEXT NOT NULL, "
                                "country TEXT NOT NULL, last_checked INTEGER NOT NULL)"));
    }
    auto store = Open(dir.Path());
    ASSERT_TRUE(store);
    const std::vector<std::pair<ProxyServer, EntryFacts>> batch = {
        {Entry("HTTP", 1), EntryFacts{"", "elite", "127.0.0.2", "", 5, "passed"}},
        {Entry("HTTP", 2), EntryFacts{"fails the target (HTTP 403)", "", "", "", 5, "failed"}}};
    ASSERT_TRUE(WriteEntryFacts(*store, batch));
    const auto all = ReadAllEntryFacts(*store);
    EXPECT_EQ(all.at(store->EntryKey(Entry("HTTP", 1))), batch[0].second);
    EXPECT_EQ(all.at(store->EntryKey(Entry("HTTP", 2))), batch[1].second);
}

TEST(StoreTest, OptionValuesAreChecked)
{
    struct Case {
        std::string_view name;
        std::string_view value;
        bool accepted;
    };
    // URL options accept an empty value, or an http or https URL with a host and no spaces, and
    // the judge option accepts several such URLs only if each one passes. The status must be
    // digits, with 99 and 600 falling outside what is accepted. End-to-end takes only "on" or
    // "off", the CA file must be empty or exist, and unknown names are rejected.
    const std::vector<Case> cases = {
        {kEndToEndOption, "on", true},
        {kEndToEndOption, "off", true},
        {kEndToEndOption, "yes", false},
        {kEndToEndOption, "", false},
        {kJudgeUrlOption, "", true},
        {kJudgeUrlOption, "https://judge.test/", true},
        {kJudgeUrlOption, "judge.test", false},
        {kJudgeUrlOption, "ftp://judge.test/", false},
        {kJudgeUrlOption, "http://", false},
        {kJudgeUrlOption, "http://a b/", false},
        {kJudgeUrlOption, "http://127.0.0.1:1/json https://judge.test/", true},
        {kJudgeUrlOption, "http://judge.test/ judge.test", false},
        {kTargetUrlOption, "", true},
        {kTargetUrlOption, "https://site.test/account", true},
        {kTargetUrlOption, "site.test", false},
        {kTargetUrlOption, "https://a b/", false},
        {kTargetStatusOption, "200", true},
        {kTargetStatusOption, "403", true},
        {kTargetStatusOption, "99", false},
        {kTargetStatusOption, "600", false},
        {kTargetStatusOption, "2x0", false},
        {kTargetStatusOption, "", false},
        {kCaFileOption, "", true},
        {kCaFileOption, "/nonexistent/ca.pem", false},
        {kTargetStringOption, "any text at all", true},
        {"check.unknown", "on", false},
    };
    for (const Case& c : cases) {
        TrustOptions options;
        const auto error = SetTrustOption(options, c.name, c.value);
        // An empty error means the value was accepted.
        EXPECT_EQ(!error, c.accepted) << c.name << " " << c.value;
    }
}

} // namespace
} // namespace tessival
