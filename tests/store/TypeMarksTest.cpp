// The "type unknown" marks: kept as runs of key numbers, read back after a restart, moved in
// from an older database's table, forgotten one by one; and a typed line settling them.
#include "store/TypeMarks.h"

#include "store/EntryFacts.h"
#include "store/KeyRuns.h"
#include "store/OpenStore.h"
#include "store/TypeSettling.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sqlite3.h>

namespace tessival {
namespace {

ProxyServer Entry(std::uint32_t address, std::string type = "HTTP", std::uint16_t port = 8080)
{
    ProxyServer entry;
    entry.type = std::move(type);
    entry.address = address;
    entry.port = port;
    return entry;
}

std::shared_ptr<StoreDatabase> Open(const std::filesystem::path& home)
{
    std::string note;
    std::shared_ptr<StoreDatabase> store = OpenStore(home, note);
    EXPECT_TRUE(store) << note;
    return store;
}

std::int64_t CountRows(StoreDatabase& store, const std::string& table)
{
    return store.Read([&](sqlite3* db) {
        Statement count(db, "SELECT count(*) FROM " + table);
        return count.Step() == SQLITE_ROW ? count.Int(0) : -1;
    });
}

TEST(KeyRunsTest, KeysComeBackAsWrittenAndACutRunIsRefused)
{
    const std::vector<std::vector<std::uint64_t>> cases = {
        {}, {0}, {0, 1, 2}, {UINT64_MAX}, {1, 127, 128, 16383, 16384, UINT64_MAX - 1, UINT64_MAX},
    };
    for (const auto& keys : cases) {
        const std::string bytes = EncodeKeyRun(keys);
        std::vector<std::uint64_t> back;
        ASSERT_TRUE(DecodeKeyRun(bytes, back));
        EXPECT_EQ(back, keys);
    }
    // A run cut inside a key is refused, not read as a smaller key.
    std::vector<std::uint64_t> back;
    const std::string bytes = EncodeKeyRun(std::vector<std::uint64_t>{5, UINT64_MAX});
    EXPECT_FALSE(DecodeKeyRun(bytes.substr(0, bytes.size() - 1), back));
    EXPECT_FALSE(DecodeKeyRun(std::string(11, '\x80'), back));
}

// Large sets take another sort than small ones: both give every key once, in order.
TEST(KeyRunsTest, SortUniqueOrdersLargeAndSmallSetsAlike)
{
    std::mt19937_64 random(7);
    for (const std::size_t size : {0u, 1u, 100u, 4095u, 4096u, 50000u}) {
        std::vector<std::uint64_t> keys(size);
        for (std::size_t i = 0; i < size; ++i) {
            // Repeats, keys alike in their high or low bytes, and the extremes.
            const std::uint64_t value = random();
            keys[i] = i % 7 == 0 ? value >> 40 : i % 11 == 0 ? value << 40 : value;
            if (i % 13 == 0 && i > 0)
                keys[i] = keys[i - 1];
        }
        if (size > 2) {
            keys[0] = UINT64_MAX;
            keys[1] = 0;
        }
        std::vector<std::uint64_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        SortUnique(keys);
        EXPECT_EQ(keys, expected) << size << " keys";
    }
}

// An import's marks, hashed beside it as they come: every entry the list took is marked once,
// whatever share of them the second thread hashed.
TEST(TypeMarksTest, AnImportsMarksAreEveryEntryItAdded)
{
    test::TempDir home;
    std::vector<ProxyServer> added;
    for (std::uint32_t i = 0; i < 30001; ++i)
        added.push_back(Entry(0x0A000000 + i, "HTTP", static_cast<std::uint16_t>(1 + i % 9)));
    {
        UnknownTypeMarks marks(home.Path());
        for (const ProxyServer& entry : added)
            marks.Add(entry);
        marks.Add(added[5]); // told twice, marked once
        std::string note;
        ASSERT_TRUE(marks.Write({}, note)) << note;
    }
    const TypeMarkSnapshot marks = TypeMarkSnapshot::Read(Open(home.Path()));
    EXPECT_EQ(marks.Count(), added.size());
    for (const ProxyServer& entry : added)
        ASSERT_TRUE(marks.Marked(entry)) << AddressPortText(entry);
    EXPECT_FALSE(marks.Marked(Entry(0x0A000000, "SOCKS5", 1)));
}

TEST(TypeMarksTest, MarksOutliveTheProgramAndAreForgottenOneByOne)
{
    test::TempDir home;
    std::vector<ProxyServer> marked;
    for (std::uint32_t i = 0; i < 1000; ++i)
        marked.push_back(Entry(0x0A000000 + i));
    {
        auto store = Open(home.Path());
        ASSERT_TRUE(store);
        // One import after another, more of them than the table keeps apart.
        for (std::size_t batch = 0; batch < 40; ++batch) {
            const std::span<const ProxyServer> part(marked.data() + batch * 25, 25);
            ASSERT_TRUE(MarkTypeUnknown(*store, part));
        }
        EXPECT_LE(CountRows(*store, "type_marks"), 16);
    }
    auto store = Open(home.Path());
    ASSERT_TRUE(store);
    TypeMarkSnapshot marks = TypeMarkSnapshot::Read(store);
    EXPECT_EQ(marks.Count(), marked.size());
    for (const ProxyServer& entry : marked)
        ASSERT_TRUE(marks.Marked(entry)) << AddressPortText(entry);
    // The whole key counts: the same server under another type is not marked.
    EXPECT_FALSE(marks.Marked(Entry(0x0A000000, "SOCKS5")));
    EXPECT_FALSE(marks.Marked(Entry(0x0B000000)));

    ASSERT_TRUE(ForgetTypeUnknown(*store, std::span(marked).subspan(0, 10)));
    marks = TypeMarkSnapshot::Read(store);
    EXPECT_EQ(marks.Count(), marked.size() - 10);
    EXPECT_FALSE(marks.Marked(marked[0]));
    EXPECT_FALSE(marks.Marked(marked[9]));
    EXPECT_TRUE(marks.Marked(marked[10]));
    // Marking one already marked keeps one mark.
    ASSERT_TRUE(MarkTypeUnknown(*store, std::span(marked).subspan(10, 1)));
    EXPECT_EQ(TypeMarkSnapshot::Read(store).Count(), marked.size() - 10);
}

TEST(TypeMarksTest, AnOlderDatabasesMarksMoveIntoTheRuns)
{
    test::TempDir home;
    const ProxyServer first = Entry(0x01020304);
    const ProxyServer second = Entry(0x05060708);
    {
        // As an older version left it: one row per entry, keyed by the key's text.
        auto store = Open(home.Path());
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->Exec("DROP TABLE type_marks"));
        ASSERT_TRUE(store->Exec("CREATE TABLE type_unknown (entry_key TEXT PRIMARY KEY)"));
        ASSERT_TRUE(store->Exec("INSERT INTO type_unknown VALUES ('" + store->EntryKey(first) +
                                "'), ('" + store->EntryKey(second) + "')"));
    }
    {
        // Read as it is, without changing it.
        std::string note;
        const TypeMarkSnapshot read = TypeMarkSnapshot::Read(home.Path(), note);
        EXPECT_EQ(note, "");
        EXPECT_TRUE(read.Marked(first));
        EXPECT_TRUE(read.Marked(second));
    }
    auto store = Open(home.Path());
    ASSERT_TRUE(store);
    const bool oldTableLeft = store->Read([](sqlite3* db) {
        Statement find(db, "SELECT 1 FROM sqlite_master WHERE name = 'type_unknown'");
        return find.Step() == SQLITE_ROW;
    });
    EXPECT_FALSE(oldTableLeft);
    const TypeMarkSnapshot marks = TypeMarkSnapshot::Read(store);
    EXPECT_EQ(marks.Count(), 2u);
    EXPECT_TRUE(marks.Marked(first));
    EXPECT_TRUE(marks.Marked(second));
}

// A list of three marked bare entries, one failed; the typed lines name their types.
TEST(TypeSettlingTest, ATypedLineGivesAMarkedEntryItsTypeAndClearsItsFailure)
{
    test::TempDir home;
    auto store = Open(home.Path());
    ASSERT_TRUE(store);
    ProxyStore list;
    ProxyServer failed = Entry(1);
    failed.status = ProxyStatus::NotConnected;
    const ProxyServer toSocks = Entry(2);
    const ProxyServer merged = Entry(3);
    const ProxyServer unmarked = Entry(4);
    const ProxyServer typedHolder = [&] {
        ProxyServer holder = Entry(3, "SOCKS5");
        holder.status = ProxyStatus::Working;
        holder.time = 0.5;
        return holder;
    }();
    for (const ProxyServer& entry : {failed, toSocks, merged, unmarked, typedHolder})
        ASSERT_TRUE(list.AddLoaded(entry));
    const std::vector<ProxyServer> bare = {failed, toSocks, merged};
    ASSERT_TRUE(MarkTypeUnknown(*store, bare));
    ASSERT_TRUE(
        WriteEntryFacts(*store, std::vector<std::pair<ProxyServer, EntryFacts>>{
                                    {failed, {"no type worked (refused)", "", "", "", 1}}}));

    TypeSettling settling(TypeMarkSnapshot::Read(store), "HTTP");
    settling.Found(Entry(1, "HTTP"), false);   // the same key: a duplicate
    settling.Found(Entry(2, "SOCKS4"), false); // a new type, not yet in the list
    settling.Found(Entry(3, "SOCKS5"), false); // the typed entry is there already
    settling.Found(Entry(4, "SOCKS5"), false); // not marked: nothing to settle
    const TypeSettling::Outcome outcome = settling.Apply(list);
    ASSERT_EQ(outcome.settled.size(), 3u);
    EXPECT_EQ(outcome.mergedNew, 0u);
    ASSERT_TRUE(ForgetSettled(*store, outcome.settled));

    const std::vector<std::pair<std::string, ProxyStatus>> expected = {
        {"HTTP", ProxyStatus::NotChecked},
        {"SOCKS4", ProxyStatus::NotChecked},
        {"HTTP", ProxyStatus::NotChecked},
        {"SOCKS5", ProxyStatus::Working}};
    ASSERT_EQ(list.Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ProxyServer entry;
        ASSERT_TRUE(list.GetAt(i, entry));
        EXPECT_EQ(entry.type, expected[i].first) << i;
        EXPECT_EQ(entry.status, expected[i].second) << i;
    }
    ProxyServer holder;
    ASSERT_TRUE(list.GetAt(3, holder));
    EXPECT_EQ(holder.address, 3u);
    EXPECT_EQ(holder.time, 0.5);
    EXPECT_TRUE(TypeMarkSnapshot::Read(store).Empty());
    EXPECT_EQ(ReadAllEntryFacts(*store).at(store->EntryKey(failed)).reason, "");
}

TEST(TypeSettlingTest, WithoutMarksNothingIsKeptOrChanged)
{
    ProxyStore list;
    ASSERT_TRUE(list.AddLoaded(Entry(1)));
    TypeSettling settling;
    settling.Found(Entry(1, "SOCKS5"), true);
    EXPECT_TRUE(settling.Apply(list).settled.empty());
    EXPECT_EQ(list.Count(), 1u);
}

} // namespace
} // namespace tessival
