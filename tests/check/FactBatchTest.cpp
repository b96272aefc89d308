// The run's writer of facts and history: every batch handed to its thread is in the database
// once Finish returns, whichever threads added them, and the write-ahead log it writes through
// is gone again once the last connection that wrote closes.
#include "check/TrustCheck.h"
#include "history/CheckHistory.h"
#include "store/EntryFacts.h"
#include "store/OpenStore.h"
#include "support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace tessival {
namespace {

ProxyServer Entry(std::uint32_t n)
{
    ProxyServer entry;
    entry.type = "HTTP";
    entry.address = 0x7F000001 + n;
    entry.port = 8080;
    return entry;
}

std::string JournalMode(StoreDatabase& store)
{
    return store.Read([](sqlite3* db) {
        Statement mode(db, "PRAGMA journal_mode");
        return mode.Step() == SQLITE_ROW ? mode.Text(0) : std::string();
    });
}

std::vector<std::string> FilesOf(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FactBatchTest, EverythingAddedIsWrittenByFinishAndTheLogLeavesWithTheLastWriter)
{
    test::TempDir dir;
    constexpr std::uint32_t kThreads = 4;
    constexpr std::uint32_t kEach = 300;
    std::string note;
    auto store = OpenStore(dir.Path(), note);
    ASSERT_TRUE(store && CreateHistoryTables(*store)) << note;
    // Another process's connection, open all along.
    auto other = OpenStore(dir.Path(), note);
    ASSERT_TRUE(other) << note;
    const HistoryOptions limits;
    {
        // Small batches and many threads: the bounded queue fills and the adders wait.
        FactBatch batch(store.get(), 7, &limits);
        std::vector<std::thread> adders;
        for (std::uint32_t t = 0; t < kThreads; ++t) {
            adders.emplace_back([&, t] {
                for (std::uint32_t i = 0; i < kEach; ++i) {
                    const std::uint32_t n = t * kEach + i;
                    HistoryCheck check;
                    check.checkedAt = 1'800'000'000 + n;
                    check.reason = n % 2 ? "refused" : "timed out";
                    batch.Add(Entry(n), EntryFacts{check.reason, "", "", "", check.checkedAt},
                              check);
                    if (i % 50 == 0)
                        batch.Flush();
                }
            });
        }
        for (std::thread& adder : adders)
            adder.join();
        ASSERT_TRUE(batch.Finish());
        // Finish returned: all of it is there for any reader, before the batch is gone.
        const auto facts = ReadAllEntryFacts(*other);
        ASSERT_EQ(facts.size(), std::size_t{kThreads * kEach});
        EXPECT_EQ(facts.at(other->EntryKey(Entry(7))).reason, "refused");
        EXPECT_EQ(ReadAllHistorySummaries(*other).size(), std::size_t{kThreads * kEach});
        const auto checks = ReadEntryHistory(*other, Entry(1000));
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks.front().reason, "timed out");
        EXPECT_EQ(checks.front().checkedAt, 1'800'001'000);
        EXPECT_EQ(JournalMode(*store), "wal");
    }
    // The writer closes first: the log stays with the other connection, and its files go with
    // it; the database is left in the log's mode by a connection that only read.
    store.reset();
    EXPECT_EQ(JournalMode(*other), "wal");
    other.reset();
    EXPECT_EQ(FilesOf(dir.Path()), std::vector<std::string>{"Tessival.db"});

    // Reading it leaves the file and the folder as they were.
    const std::string before = Bytes(dir / kStoreFileName);
    {
        auto reader = StoreDatabase::Open(dir / kStoreFileName, note);
        ASSERT_TRUE(reader) << note;
        EXPECT_EQ(ReadEntryHistory(*reader, Entry(3)).size(), 1u);
        EXPECT_EQ(ReadAllEntryFacts(*reader).size(), std::size_t{kThreads * kEach});
    }
    EXPECT_EQ(FilesOf(dir.Path()), std::vector<std::string>{"Tessival.db"});
    EXPECT_EQ(Bytes(dir / kStoreFileName), before);

    // A writer that closes as the last one gives the rollback journal back.
    {
        auto writer = OpenStore(dir.Path(), note);
        ASSERT_TRUE(writer && WriteEntryFacts(*writer, {{{Entry(0), EntryFacts{}}}})) << note;
    }
    auto reader = StoreDatabase::Open(dir / kStoreFileName, note);
    ASSERT_TRUE(reader) << note;
    EXPECT_EQ(JournalMode(*reader), "delete");
}

} // namespace
} // namespace tessival
