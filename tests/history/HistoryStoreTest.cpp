// The kept checks of each entry: their numbers, their bounds, and that they follow the entry's
// key rather than its place in a list.
#include "history/CheckHistory.h"
#include "history/HistoryOptions.h"
#include "history/HistorySnapshot.h"
#include "history/ReliabilityRanking.h"
#include "store/EntryFacts.h"
#include "store/OpenStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tessival {
namespace {

// A fixed clock passed to every call that takes the time, so age limits are measured from it and
// not from the wall clock; kDay is 86,400 seconds.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 24 * 60 * 60;

// Every entry shares one address, so two entries differ only by port, type and, where a test sets
// them, user and password.
ProxyServer Entry(std::uint16_t port, std::string type = "HTTP")
{
    ProxyServer entry;
    entry.type = std::move(type);
    entry.address = 0x7F000001;
    entry.port = port;
    return entry;
}

// A check that worked at `at` and took `seconds`; reason, level and exit address stay empty.
HistoryCheck Worked(std::int64_t at, double seconds)
{
    HistoryCheck check;
    check.checkedAt = at;
    check.status = ProxyStatus::Working;
    check.seconds = seconds;
    return check;
}

// A check that could not connect, with the reason text it carries; its seconds field is left at
// the type's default.
HistoryCheck Failed(std::int64_t at, std::string reason = "refused")
{
    HistoryCheck check;
    check.checkedAt = at;
    check.status = ProxyStatus::NotConnected;
    check.reason = std::move(reason);
    return check;
}

// Opens the store under `home` and adds the history tables. A failure is only recorded here, not
// fatal, so each caller asserts on the returned pointer; the && skips CreateHistoryTables when the
// open failed.
std::unique_ptr<StoreDatabase> Open(const std::filesystem::path& home)
{
    std::string note;
    auto store = OpenStore(home, note);
    EXPECT_TRUE(store && CreateHistoryTables(*store)) << note;
    return store;
}

// Expected summaries read in field order as checks, successes, median seconds, last working, last
// checked, consecutive failures and recent rate. In the third case the working checks took 1.5,
// 0.5 and 0.7 s, so the median is 0.7; the failures at 400 and 300 come before any success, so
// consecutiveFailures is 2 and lastWorking stays 200.
TEST(HistorySummaryTest, NumbersFollowTheSequenceOfChecks)
{
    struct Case {
        const char* name;
        std::vector<HistoryCheck> newestFirst;
        HistorySummary expected; // recentRate is checked separately
    };
    const Case cases[] = {
        {"never checked", {}, {}},
        {"working, failing, working",
         {Worked(300, 0.75), Failed(200), Worked(100, 0.25)},
         {3, 2, 0.5, 300, 300, 0, 0.0}},
        {"two failures since it last worked",
         {Failed(400), Failed(300), Worked(200, 1.5), Worked(100, 0.5), Worked(50, 0.7)},
         {5, 3, 0.7, 200, 400, 2, 0.0}},
        {"never worked", {Failed(200), Failed(100)}, {2, 0, 0.0, 0, 200, 2, 0.0}},
    };
    for (const Case& c : cases) {
        HistorySummary got = Summarize(c.newestFirst);
        // Zeroed so the whole-struct comparison passes over the one field the expected values
        // leave at 0.0.
        got.recentRate = 0.0;
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // Two of three checks worked: 2/3 is 66.7%, shown rounded as 67%. A summary with no checks
    // gives empty text.
    EXPECT_EQ(SuccessRateText(Summarize(cases[1].newestFirst)), "2/3 (67%)");
    EXPECT_EQ(SuccessRateText(HistorySummary{}), "");
}

TEST(HistorySummaryTest, ReliabilityWeighsRecentChecksAboveOldOnesAndSpeedLast)
{
    // The same 3 of 6, once in the latest checks and once long ago.
    const std::vector<HistoryCheck> recovered = {Worked(6, 2.0), Worked(5, 2.0), Worked(4, 2.0),
                                                 Failed(3),      Failed(2),      Failed(1)};
    // Both lists hold three successes in six checks, but here the successes are the oldest and
    // also the fastest. A higher score for the recovered list therefore shows recency counting
    // above both the overall rate and speed.
    const std::vector<HistoryCheck> fading = {Failed(6),      Failed(5),      Failed(4),
                                              Worked(3, 0.1), Worked(2, 0.1), Worked(1, 0.1)};
    EXPECT_GT(ReliabilityScore(Summarize(recovered)), ReliabilityScore(Summarize(fading)));
    // As reliable as each other: the faster wins; one failure more outweighs any speed.
    const std::vector<HistoryCheck> slow = {Worked(2, 3.0), Worked(1, 3.0)};
    const std::vector<HistoryCheck> fast = {Worked(2, 0.1), Worked(1, 0.1)};
    // One success in two, at 0.01 s, against two in two at 3.0 s: the lower rate must lose however
    // much faster it is.
    const std::vector<HistoryCheck> fastButFailed = {Failed(2), Worked(1, 0.01)};
    EXPECT_GT(ReliabilityScore(Summarize(fast)), ReliabilityScore(Summarize(slow)));
    EXPECT_GT(ReliabilityScore(Summarize(slow)), ReliabilityScore(Summarize(fastButFailed)));
    // A summary with no checks at all scores exactly 0.
    EXPECT_EQ(ReliabilityScore(HistorySummary{}), 0.0);
}

// Keeps at most three checks per entry and none older than 90 days. The entry gets five checks at
// kNow-50 to kNow-46: even i worked, taking 0.0, 0.2 and 0.4 s, and odd i failed.
TEST(CheckHistoryTest, KeepsTheNewestChecksWithinTheLimitsAndTheirSummary)
{
    test::TempDir dir;
    auto store = Open(dir.Path());
    ASSERT_TRUE(store);
    HistoryOptions limits;
    limits.keepChecks = 3;
    limits.keepDays = 90;
    const ProxyServer entry = Entry(3128);
    const ProxyServer stale = Entry(8080);
    HistoryBatch batch = {{stale, Worked(kNow - 100 * kDay, 0.5)},
                          {stale, Worked(kNow - 10 * kDay, 0.5)}};
    for (int i = 0; i < 5; ++i)
        batch.emplace_back(entry, i % 2 ? Failed(kNow - 50 + i) : Worked(kNow - 50 + i, 0.1 * i));
    // Only the newest check carries attempt 1, so reading it back shows the attempt is stored per
    // check.
    batch.back().second.attempt = 1;
    ASSERT_TRUE(AppendHistory(*store, batch, limits, kNow));

    // Checks come back oldest first; the three kept are kNow-48 (worked), kNow-47 (failed) and
    // kNow-46 (worked).
    const auto checks = ReadEntryHistory(*store, entry);
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks.front().checkedAt, kNow - 48); // the two oldest dropped
    // Fields in order: checked at, status, seconds, reason, level, exit address, attempt.
    EXPECT_EQ(checks.back(), (HistoryCheck{kNow - 46, ProxyStatus::Working, 0.4, "", "", "", 1}));
    // Older than the age limit: dropped when the entry is written.
    EXPECT_EQ(ReadEntryHistory(*store, stale).size(), 1u);

    const auto summaries = ReadAllHistorySummaries(*store);
    const HistorySummary& summary = summaries.at(store->EntryKey(entry));
    // The summary covers only the kept checks: two of them worked, taking 0.2 and 0.4 s, so the
    // median is 0.3.
    EXPECT_EQ(summary.checks, 3u);
    EXPECT_EQ(summary.successes, 2u);
    EXPECT_DOUBLE_EQ(summary.medianSeconds, 0.3);
    EXPECT_EQ(summary.lastWorking, kNow - 46);

    // An entry never written again ages out by the sweep, with its summary.
    ASSERT_TRUE(PruneHistoryByAge(*store, limits, kNow + 81 * kDay));
    EXPECT_TRUE(ReadEntryHistory(*store, stale).empty());
    EXPECT_FALSE(ReadAllHistorySummaries(*store).contains(store->EntryKey(stale)));
    EXPECT_EQ(ReadEntryHistory(*store, entry).size(), 3u);
}

TEST(CheckHistoryTest, HistoryFollowsTheWholeKeyOutlivesTheProgramAndCanBeCleared)
{
    test::TempDir dir;
    const ProxyServer http = Entry(3128);
    // Same type, address and port as `http`; only the credentials differ, and the test expects a
    // history of its own.
    ProxyServer withUser = Entry(3128);
    withUser.user = "ann";
    withUser.password = "secret";
    {
        // The store closes at the end of this block, so the reads below come from a fresh open of
        // the same files.
        auto store = Open(dir.Path());
        ASSERT_TRUE(store);
        const HistoryBatch batch = {{http, Worked(kNow - 2, 0.2)},
                                    {http, Failed(kNow - 1)},
                                    {withUser, Failed(kNow, "needs a password")}};
        ASSERT_TRUE(AppendHistory(*store, batch, HistoryOptions{}, kNow));
    }
    auto store = Open(dir.Path());
    ASSERT_TRUE(store);
    EXPECT_EQ(ReadEntryHistory(*store, http).size(), 2u);
    // Same port, other type, and no history: the type is part of the key too.
    EXPECT_EQ(ReadEntryHistory(*store, Entry(3128, "SOCKS5")).size(), 0u);
    ASSERT_EQ(ReadEntryHistory(*store, withUser).size(), 1u);
    EXPECT_EQ(ReadEntryHistory(*store, withUser).front().reason, "needs a password");

    // HistorySnapshot::Read takes a shared pointer, so the unique one is handed over here.
    std::shared_ptr<StoreDatabase> shared = std::move(store);
    const HistorySnapshot before = HistorySnapshot::Read(shared);
    ASSERT_NE(before.Find(http), nullptr);
    // The newest of the two checks failed, right after one that worked, so the run of failures is
    // 1.
    EXPECT_EQ(before.Find(http)->consecutiveFailures, 1u);

    // Returns how many checks it removed: both of them the first time, and none once nothing is
    // left.
    EXPECT_EQ(ClearEntryHistory(*shared, http), 2);
    EXPECT_EQ(ClearEntryHistory(*shared, http), 0);
    const HistorySnapshot after = HistorySnapshot::Read(shared);
    EXPECT_EQ(after.Find(http), nullptr);
    // Clearing one key leaves the entry with credentials untouched.
    EXPECT_NE(after.Find(withUser), nullptr);
    // Checked again after a clear: a history of its own from there.
    ASSERT_TRUE(AppendHistory(*shared, HistoryBatch{{http, Worked(kNow + 1, 0.3)}},
                              HistoryOptions{}, kNow + 1));
    // Only the new check is there; the cleared ones do not come back.
    EXPECT_EQ(ReadEntryHistory(*shared, http).size(), 1u);
}

// Entries 0 to 2 are HTTP and 3 is SOCKS5, all marked working now. Entry 0 worked once in three
// checks and entry 1 twice in two at 0.9 s. Entry 2 has no history, and entry 3 has the best
// history but fails the filter.
TEST(CheckHistoryTest, MostReliablePicksByScoreAmongTheEligible)
{
    test::TempDir dir;
    std::shared_ptr<StoreDatabase> store = Open(dir.Path());
    ASSERT_TRUE(store);
    std::vector<ProxyServer> entries = {Entry(1), Entry(2), Entry(3), Entry(4, "SOCKS5")};
    for (ProxyServer& entry : entries)
        entry.status = ProxyStatus::Working;
    entries[0].time = 0.1; // fastest now, but failed twice before
    const HistoryBatch batch = {
        {entries[0], Failed(kNow - 3)},      {entries[0], Failed(kNow - 2)},
        {entries[0], Worked(kNow - 1, 0.1)}, {entries[1], Worked(kNow - 2, 0.9)},
        {entries[1], Worked(kNow - 1, 0.9)}, {entries[3], Worked(kNow - 1, 0.01)}};
    ASSERT_TRUE(AppendHistory(*store, batch, HistoryOptions{}, kNow));
    const HistorySnapshot history = HistorySnapshot::Read(store);

    const auto isHttp = [](const ProxyServer& e) { return e.type == "HTTP"; };
    // The result is indices into `entries`, best first, cut to the limit given.
    EXPECT_EQ(MostReliable(entries, history, 1, isHttp), (std::vector<std::size_t>{1}));
    // Entry 3 was never checked: last.
    EXPECT_EQ(MostReliable(entries, history, 10, isHttp), (std::vector<std::size_t>{1, 0, 2}));

    // One at a time (the served proxy's "score" pick), the same order; among the never
    // checked, the faster.
    const auto score = HistoryScore(history);
    EXPECT_GT(score(entries[1]), score(entries[0]));
    EXPECT_GT(score(entries[0]), score(entries[2]));
    // Entry 2 has no history, so only its current time tells it apart from this copy made one
    // second slower.
    ProxyServer slower = entries[2];
    slower.time = entries[2].time + 1.0;
    EXPECT_GT(score(entries[2]), score(slower));
}

TEST(HistoryOptionsTest, ValuesAreCheckedAndKeptBesideTheOtherOptions)
{
    struct Case {
        std::string_view name;
        std::string_view value;
        bool accepted;
    };
    // The retry count is taken only as a plain number from 0 to 10. A keep count of 0 is refused,
    // and so are names or values the options do not know.
    const Case cases[] = {
        {kRetriesOption, "0", true},
        {kRetriesOption, "10", true},
        {kRetriesOption, "11", false},
        {kRetriesOption, "-1", false},
        {kRetriesOption, "1x", false},
        {kRetriesOption, "", false},
        {kKeepChecksOption, "0", false},
        {kKeepDaysOption, "3650", true},
        {kRemoveAfterFailuresOption, "2", true},
        {kBestByOption, "reliability", true},
        {kBestByOption, "fastest", false},
        {"check.nothing", "1", false},
    };
    for (const Case& c : cases) {
        // Each case starts from default options, so one value cannot affect the next.
        HistoryOptions options;
        // SetHistoryOption returns a value only when it refuses the input, so no value means
        // accepted.
        EXPECT_EQ(!SetHistoryOption(options, c.name, c.value).has_value(), c.accepted)
            << c.name << " " << c.value;
    }

    test::TempDir dir;
    HistoryOptions chosen;
    // ASSERT_FALSE on the returned optional means no refusal.
    ASSERT_FALSE(SetHistoryOption(chosen, kRetriesOption, "3"));
    ASSERT_FALSE(SetHistoryOption(chosen, kRemoveAfterFailuresOption, "2"));
    ASSERT_FALSE(SetHistoryOption(chosen, kBestByOption, "reliability"));
    {
        auto store = Open(dir.Path());
        ASSERT_TRUE(store);
        // A new store has no saved options and loads the defaults.
        EXPECT_EQ(LoadHistoryOptions(*store), HistoryOptions{});
        ASSERT_TRUE(SaveHistoryOptions(*store, chosen));
    }
    auto store = Open(dir.Path());
    ASSERT_TRUE(store);
    // After closing and reopening, the saved values load back equal.
    EXPECT_EQ(LoadHistoryOptions(*store), chosen);
}

// Every value a check may carry comes back as it went in, also those the compact columns keep
// as text (a level or an exit address they have no number for).
TEST(CheckHistoryTest, ChecksAndFactsReadBackAsWritten)
{
    test::TempDir dir;
    auto store = Open(dir.Path());
    ASSERT_TRUE(store);
    // Covers an unknown level, an IPv6 exit address, an address written with a leading zero, a
    // reason with non-ASCII bytes and attempt counts up to 10.
    const HistoryCheck checks[] = {
        {kNow - 5, ProxyStatus::Working, 0.25, "", "elite", "127.0.0.9", 0},
        {kNow - 4, ProxyStatus::Working, 1.5, "", "someday-level", "::1", 2},
        {kNow - 3, ProxyStatus::Working, 0.5, "", "anonymous", "010.0.0.1", 0},
        {kNow - 2, ProxyStatus::NeedPassword, 0.0, "needs a password \xc3\xa9", "", "", 10},
        {kNow - 1, ProxyStatus::NotMatched, 0.0, "fails the target (HTTP 403)", "", "", 1},
    };
    HistoryBatch batch;
    for (const HistoryCheck& check : checks)
        batch.emplace_back(Entry(1), check);
    ASSERT_TRUE(AppendHistory(*store, batch, HistoryOptions{}, kNow));
    // All five checks belong to one entry and come back in the order written, oldest first.
    EXPECT_EQ(ReadEntryHistory(*store, Entry(1)),
              std::vector<HistoryCheck>(std::begin(checks), std::end(checks)));

    // Fact fields in order: reason, level, exit address, country, last checked and target.
    const std::vector<std::pair<ProxyServer, EntryFacts>> facts = {
        {Entry(1), {"", "transparent", "255.255.255.255", "DE", 5, "passed"}},
        {Entry(2), {"refused", "level of its own", "proxy.test", "", 6, "not asked"}},
        {Entry(3), {"fails the target (HTTP 403)", "", "", "", 7, "failed"}}};
    ASSERT_TRUE(WriteEntryFacts(*store, facts));
    // Read back keyed by EntryKey, one record per entry written.
    const auto read = ReadAllEntryFacts(*store);
    ASSERT_EQ(read.size(), facts.size());
    for (const auto& [entry, written] : facts)
        EXPECT_EQ(read.at(store->EntryKey(entry)), written) << entry.port;
}

// A database written before the compact tables: read as it is, without a byte changed, and
// moved into the compact tables when opened for writing, every check and fact kept.
TEST(CheckHistoryTest, AnOlderDatabaseReadsAsItIsAndMovesWhenWritten)
{
    test::TempDir dir;
    const ProxyServer http = Entry(3128);
    const ProxyServer socks = Entry(1080, "SOCKS5");
    {
        std::string note;
        // StoreDatabase::Open is used without CreateHistoryTables, so the tables written below are
        // the only history tables in this file.
        auto store = StoreDatabase::Open(dir / kStoreFileName, note);
        ASSERT_TRUE(store) << note;
        // The older keys were the whole hash: 64 digits, of which the key now is the start.
        const auto oldKey = [&](const ProxyServer& e) {
            // The 48 filler characters make each key 64 characters long, starting with the key
            // EntryKey gives today.
            return store->EntryKey(e) + std::string(48, 'c');
        };
        for (const std::string& sql : std::vector<std::string>{
                 "CREATE TABLE entry_facts (entry_key TEXT PRIMARY KEY, reason TEXT NOT NULL, "
                 "level TEXT NOT NULL, exit_address TEXT NOT NULL, country TEXT NOT NULL, "
                 "last_checked INTEGER NOT NULL, target TEXT NOT NULL DEFAULT '')",
                 "CREATE TABLE history_entries (id INTEGER PRIMARY KEY, entry_key TEXT NOT NULL "
                 "UNIQUE)",
                 "CREATE TABLE check_history (entry_id INTEGER NOT NULL, seq INTEGER NOT NULL, "
                 "checked_at INTEGER NOT NULL, status INTEGER NOT NULL, time_ms INTEGER NOT NULL, "
                 "reason TEXT NOT NULL, level TEXT NOT NULL, exit_address TEXT NOT NULL, "
                 "attempt INTEGER NOT NULL, PRIMARY KEY (entry_id, seq)) WITHOUT ROWID",
                 "CREATE TABLE history_summary (entry_id INTEGER PRIMARY KEY, checks INTEGER NOT "
                 "NULL, successes INTEGER NOT NULL, median_ms INTEGER NOT NULL, last_working "
                 "INTEGER NOT NULL, last_checked INTEGER NOT NULL, consecutive_failures INTEGER "
                 "NOT NULL, recent_rate REAL NOT NULL)",
                 "INSERT INTO entry_facts VALUES ('" + oldKey(http) +
                     "', '', 'elite', '127.0.0.7', 'DE', 1800000000, 'passed')",
                 "INSERT INTO history_entries VALUES (4, '" + oldKey(http) + "'), (9, '" +
                     oldKey(socks) + "')",
                 "INSERT INTO check_history VALUES (4, 1, 1799999000, 6, 0, 'refused', '', '', 0), "
                 "(4, 2, 1800000000, 1, 250, '', 'elite', '127.0.0.7', 1), "
                 "(9, 1, 1800000000, 6, 0, 'timed out', '', '', 0)",
                 "INSERT INTO history_summary VALUES (4, 2, 1, 250, 1800000000, 1800000000, 0, "
                 "0.5), (9, 1, 0, 0, 0, 1800000000, 1, 0.0)"}) {
            ASSERT_TRUE(store->Exec(sql)) << sql;
        }
    }
    // What the older rows should read as: time_ms 250 comes back as 0.25 seconds, and statuses 6
    // and 1 come back as NotConnected and Working.
    const std::vector<HistoryCheck> httpChecks = {
        {1'799'999'000, ProxyStatus::NotConnected, 0.0, "refused", "", "", 0},
        {1'800'000'000, ProxyStatus::Working, 0.25, "", "elite", "127.0.0.7", 1}};
    const EntryFacts httpFacts{"", "elite", "127.0.0.7", "DE", 1'800'000'000, "passed"};
    // Run on a read-only open and again after the move, so both must see the same checks,
    // summaries and facts.
    const auto expectAsWritten = [&](StoreDatabase& store) {
        EXPECT_EQ(ReadEntryHistory(store, http), httpChecks);
        ASSERT_EQ(ReadEntryHistory(store, socks).size(), 1u);
        EXPECT_EQ(ReadEntryHistory(store, socks).front().reason, "timed out");
        const auto summaries = ReadAllHistorySummaries(store);
        ASSERT_EQ(summaries.size(), 2u);
        EXPECT_EQ(summaries.at(store.EntryKey(http)).successes, 1u);
        EXPECT_EQ(summaries.at(store.EntryKey(socks)).consecutiveFailures, 1u);
        EXPECT_EQ(ReadAllEntryFacts(store).at(store.EntryKey(http)), httpFacts);
    };

    // The file's bytes before a read-only open, to compare with afterwards.
    const std::string before = dir.Read(kStoreFileName);
    {
        std::string note;
        // Opened without CreateHistoryTables, so the older layout is read in place.
        auto reader = StoreDatabase::Open(dir / kStoreFileName, note);
        ASSERT_TRUE(reader) << note;
        expectAsWritten(*reader);
    }
    EXPECT_EQ(dir.Read(kStoreFileName), before);

    // Open also creates the history tables, and that is when the older tables are moved.
    auto store = Open(dir.Path());
    ASSERT_TRUE(store);
    expectAsWritten(*store);
    // None of the older table names may remain in sqlite_master after the move.
    const bool olderTablesLeft = store->Read([](sqlite3* db) {
        Statement find(db, "SELECT 1 FROM sqlite_master WHERE name IN ('history_entries', "
                           "'check_history', 'history_summary', 'entry_facts_by_text')");
        return find.Step() == SQLITE_ROW;
    });
    EXPECT_FALSE(olderTablesLeft);
    // Written on from where the older table left it.
    ASSERT_TRUE(AppendHistory(*store, HistoryBatch{{http, Failed(kNow)}}, HistoryOptions{}, kNow));
    // The new failure follows the two moved checks, so the order of checks goes on from the older
    // table.
    const auto checks = ReadEntryHistory(*store, http);
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[1], httpChecks[1]);
    EXPECT_EQ(checks[2].checkedAt, kNow);
}

} // namespace
} // namespace tessival
