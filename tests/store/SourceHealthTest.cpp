/*
 * Tests how a list source's health record changes after each page download, how records are stored
 * and read back by URL, and how refresh options are checked, saved and turned into due times.
 * AfterDownload takes the previous record, a page result, a time and a failure limit, and returns
 * the next record, so the tests chain calls to walk the failure count up and back to zero. Storage
 * tests write through one opened store, close it, and open the directory again to show the data
 * lasted.
 */
#include "store/SourceHealth.h"

#include "store/OpenStore.h"
#include "store/RefreshOptions.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tessival {
namespace {

// A fixed time, so expected lastDownload and due times can be written as exact sums.
constexpr std::int64_t kNow = 1'700'000'000;

TEST(SourceHealthTest, FailuresInARowDisableASourceAndAGoodPageResetsThem)
{
    // The last two numbers come back as the record's found and added counts.
    const PageResult good{true, "HTTP status 200", 5, 2};
    const PageResult missing{false, "HTTP status 404", 0, 0};
    const PageResult empty{true, "HTTP status 200", 0, 0};

    // Starting from a default record with a limit of 2, one 404 makes the count 1, which is below
    // the limit, so the source stays enabled while the outcome and time are copied in.
    SourceHealth health = AfterDownload({}, missing, kNow, 2);
    EXPECT_EQ(health.consecutiveFailures, 1u);
    EXPECT_FALSE(health.disabled);
    EXPECT_EQ(health.outcome, "HTTP status 404");
    EXPECT_EQ(health.lastDownload, kNow);

    // A page that answers without entries fails too, and the second failure disables.
    health = AfterDownload(health, empty, kNow + 1, 2);
    EXPECT_EQ(health.outcome, kNoProxiesOutcome);
    EXPECT_EQ(health.consecutiveFailures, 2u);
    EXPECT_TRUE(health.disabled);
    EXPECT_EQ(OutcomeText(health), "disabled; no proxies on the page");

    // One failure and then a good page: the count goes back to 0 and found=5 and added=2 are taken
    // from the page.
    health = AfterDownload({}, missing, kNow, 2);
    health = AfterDownload(health, good, kNow, 2);
    EXPECT_EQ(health.consecutiveFailures, 0u);
    EXPECT_EQ(health.found, 5u);
    EXPECT_EQ(health.added, 2u);

    // 0 never disables.
    health = {};
    // With a limit of 0 the count still climbs, to 50 here, but disabled is never set.
    for (int i = 0; i < 50; ++i)
        health = AfterDownload(health, missing, kNow, 0);
    EXPECT_FALSE(health.disabled);
    EXPECT_EQ(health.consecutiveFailures, 50u);
}

TEST(SourceHealthTest, RecordsSurviveTheDatabaseByUrl)
{
    const test::TempDir home;
    std::string note;
    // The fifth value is optional and is what WorkingPercentText prints: 25 gives "25%", and
    // nullopt gives an empty string.
    SourceHealth health{kNow, "HTTP status 200", 12, 3, 25, 0, false};
    SourceHealth unchecked{kNow, "Couldn't connect to server", 0, 0, std::nullopt, 4, true};
    {
        auto store = OpenStore(home.Path(), note);
        ASSERT_TRUE(store) << note;
        // The two URLs differ only in letter case, yet both come back as separate records, so keys
        // are matched exactly.
        ASSERT_TRUE(WriteSourceHealth(
            *store, {{"http://a/list.txt", health}, {"http://A/list.txt", unchecked}}));
    }
    auto store = OpenStore(home.Path(), note);
    ASSERT_TRUE(store) << note;
    const auto all = ReadAllSourceHealth(*store);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at("http://a/list.txt"), health);
    EXPECT_EQ(all.at("http://A/list.txt"), unchecked);
    EXPECT_EQ(WorkingPercentText(all.at("http://a/list.txt")), "25%");
    EXPECT_EQ(WorkingPercentText(all.at("http://A/list.txt")), "");
}

TEST(RefreshOptionsTest, DueTimesBackOffPerFailureUpToAWeek)
{
    constexpr std::int64_t hour = 3600;
    const struct {
        std::int64_t lastChecked;
        std::uint32_t failures;
        std::uint32_t recheckHours;
        std::int64_t due;
    } cases[] = {
        {0, 0, 6, 0},                              // never checked: at once
        {0, 5, 6, 0},                              // never checked, whatever the count says
        {kNow, 0, 6, kNow + 6 * hour},             // working
        {kNow, 1, 6, kNow + 12 * hour},            // one failure doubles
        {kNow, 3, 6, kNow + 48 * hour},            // three double three times
        {kNow, 10, 6, kNow + 7 * 24 * hour},       // never more than a week
        {kNow, 0, 24 * 365, kNow + 7 * 24 * hour}, // a long option is held to a week too
    };
    // DueAt is 0 when never checked; otherwise lastChecked plus recheckHours doubled once per
    // failure, capped at a week. For example, 3 failures at 6 hours gives 6·8=48 hours, and 10
    // failures gives 6144 hours, which is cut to 168.
    for (const auto& c : cases)
        EXPECT_EQ(DueAt(c.lastChecked, c.failures, c.recheckHours), c.due)
            << c.lastChecked << " " << c.failures << " " << c.recheckHours;
}

TEST(RefreshOptionsTest, OptionsKeepTheirRulesAndTheirDefaults)
{
    const test::TempDir home;
    std::string note;
    auto store = OpenStore(home.Path(), note);
    ASSERT_TRUE(store) << note;
    // A fresh store holds no options, so loading gives the defaults.
    EXPECT_EQ(LoadRefreshOptions(*store), RefreshOptions{});
    RefreshOptions options;
    // SetRefreshOption returns an error that is empty on success: these three values are rejected,
    // and the three below are accepted, which is why the saved options read back as 0, 12 and
    // true.
    EXPECT_FALSE(SetRefreshOption(options, kDisableAfterFailuresOption, "0"));
    EXPECT_FALSE(SetRefreshOption(options, kRecheckHoursOption, "12"));
    EXPECT_FALSE(SetRefreshOption(options, kDownloadBeforeTimedCheckOption, "on"));
    EXPECT_TRUE(SetRefreshOption(options, kRecheckHoursOption, "0"));
    EXPECT_TRUE(SetRefreshOption(options, kDisableAfterFailuresOption, "-1"));
    EXPECT_TRUE(SetRefreshOption(options, kDownloadBeforeTimedCheckOption, "yes"));
    ASSERT_TRUE(SaveRefreshOptions(*store, options));
    EXPECT_EQ(LoadRefreshOptions(*store), (RefreshOptions{0, 12, true}));
}

} // namespace
} // namespace tessival
