// The kept checks of each entry: their numbers, their bounds, and that they follow the entry's
// key rather than its place in a list.
#include "history/CheckHistory.h"
#include "history/HistoryOptions.h"
#include "history/HistorySnapshot.h"
#include "history/ReliabilityRanking.h"
#include "store/OpenStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tessival {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 24 * 60 * 60;

ProxyServer Entry(std::uint16_t port, std::string type = "HTTP")
{
    ProxyServer entry;
    entry.type = std::move(type);
    entry.address = 0x7F000001;
    entry.port = port;
    return entry;
}

HistoryCheck Worked(std::int64_t at, double seconds)
{
    HistoryCheck check;
    check.checkedAt = at;
    check.status = ProxyStatus::Working;
    check.seconds = seconds;
    return check;
}

HistoryCheck Failed(std::int64_t at, std::string reason = "refused")
{
    HistoryCheck check;
    check.checkedAt = at;
    check.status = ProxyStatus::NotConnected;
    check.reason = std::move(reason);
    return check;
}

std::unique_ptr<StoreDatabase> Open(const std::filesystem::path& home)
{
    std::string note;
    auto store = OpenStore(home, note);
    EXPECT_TRUE(store && CreateHistoryTables(*store)) << note;
    return store;
}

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
        got.recentRate = 0.0;
        EXPECT_EQ(got, c.expected) << c.name;
    }
    EXPECT_EQ(SuccessRateText(Summarize(cases[1].newestFirst)), "2/3 (67%)");
    EXPECT_EQ(SuccessRateText(HistorySummary{}), "");
}

TEST(HistorySummaryTest, ReliabilityWeighsRecentChecksAboveOldOnesAndSpeedLast)
{
    // The same 3 of 6, once in the latest checks and once long ago.
    const std::vector<HistoryCheck> recovered = {Worked(6, 2.0), Worked(5, 2.0), Worked(4, 2.0),
                                                 Failed(3),      Failed(2),      Failed(1)};
    const std::vector<HistoryCheck> fading = {Failed(6),      Failed(5),      Failed(4),
                                              Worked(3, 0.1), Worked(2, 0.1), Worked(1, 0.1)};
    EXPECT_GT(ReliabilityScore(Summarize(recovered)), ReliabilityScore(Summarize(fading)));
    // As reliable as each other: the faster wins; one failure more outweighs any speed.
    const std::vector<HistoryCheck> slow = {Worked(2, 3.0), Worked(1, 3.0)};
    const std::vector<HistoryCheck> fast = {Worked(2, 0.1), Worked(1, 0.1)};
    const std::vector<HistoryCheck> fastButFailed = {Failed(2), Worked(1, 0.01)};
    EXPECT_GT(ReliabilityScore(Summarize(fast)), ReliabilityScore(Summarize(slow)));
    EXPECT_GT(ReliabilityScore(Summarize(slow)), ReliabilityScore(Summarize(fastButFailed)));
    EXPECT_EQ(ReliabilityScore(HistorySummary{}), 0.0);
}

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
    batch.back().second.attempt = 1;
    ASSERT_TRUE(AppendHistory(*store, batch, limits, kNow));

    const auto checks = ReadEntryHistory(*store, entry);
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks.front().checkedAt, kNow - 48); // the two oldest dropped
    EXPECT_EQ(checks.back(), (HistoryCheck{kNow - 46, ProxyStatus::Working, 0.4, "", "", "", 1}));
    // Older than the age limit: dropped when the entry is written.
    EXPECT_EQ(ReadEntryHistory(*store, stale).size(), 1u);

    const auto summaries = ReadAllHistorySummaries(*store);
    const HistorySummary& summary = summaries.at(store->EntryKey(entry));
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
    ProxyServer withUser = Entry(3128);
    withUser.user = "ann";
    withUser.password = "secret";
    {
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
    EXPECT_EQ(ReadEntryHistory(*store, Entry(3128, "SOCKS5")).size(), 0u);
    ASSERT_EQ(ReadEntryHistory(*store, withUser).size(), 1u);
    EXPECT_EQ(ReadEntryHistory(*store, withUser).front().reason, "needs a password");

    std::shared_ptr<StoreDatabase> shared = std::move(store);
    const HistorySnapshot before = HistorySnapshot::Read(shared);
    ASSERT_NE(before.Find(http), nullptr);
    EXPECT_EQ(before.Find(http)->consecutiveFailures, 1u);

    EXPECT_EQ(ClearEntryHistory(*shared, http), 2);
    EXPECT_EQ(ClearEntryHistory(*shared, http), 0);
    const HistorySnapshot after = HistorySnapshot::Read(shared);
    EXPECT_EQ(after.Find(http), nullptr);
    EXPECT_NE(after.Find(withUser), nullptr);
    // Checked again after a clear: a history of its own from there.
    ASSERT_TRUE(AppendHistory(*shared, HistoryBatch{{http, Worked(kNow + 1, 0.3)}},
                              HistoryOptions{}, kNow + 1));
    EXPECT_EQ(ReadEntryHistory(*shared, http).size(), 1u);
}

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
    EXPECT_EQ(MostReliable(entries, history, 1, isHttp), (std::vector<std::size_t>{1}));
    // Entry 3 was never checked: last.
    EXPECT_EQ(MostReliable(entries, history, 10, isHttp), (std::vector<std::size_t>{1, 0, 2}));

    // One at a time (the served proxy's "score" pick), the same order; among the never
    // checked, the faster.
    const auto score = HistoryScore(history);
    EXPECT_GT(score(entries[1]), score(entries[0]));
    EXPECT_GT(score(entries[0]), score(entries[2]));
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
        HistoryOptions options;
        EXPECT_EQ(!SetHistoryOption(options, c.name, c.value).has_value(), c.accepted)
            << c.name << " " << c.value;
    }

    test::TempDir dir;
    HistoryOptions chosen;
    ASSERT_FALSE(SetHistoryOption(chosen, kRetriesOption, "3"));
    ASSERT_FALSE(SetHistoryOption(chosen, kRemoveAfterFailuresOption, "2"));
    ASSERT_FALSE(SetHistoryOption(chosen, kBestByOption, "reliability"));
    {
        auto store = Open(dir.Path());
        ASSERT_TRUE(store);
        EXPECT_EQ(LoadHistoryOptions(*store), HistoryOptions{});
        ASSERT_TRUE(SaveHistoryOptions(*store, chosen));
    }
    auto store = Open(dir.Path());
    ASSERT_TRUE(store);
    EXPECT_EQ(LoadHistoryOptions(*store), chosen);
}

} // namespace
} // namespace tessival
