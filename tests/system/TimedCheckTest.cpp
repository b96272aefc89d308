#include "system/TimedCheck.h"

#include "system/GeneralOptionsApply.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

namespace tessival {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::minutes;

// A start far from the clock's zero, as a steady clock reads after days of uptime.
const TimedCheckTime t0 = TimedCheckTime{} + 1000h;

// Drives the timer as the window does: arm a one-shot wait of NextWait(), ask Due() when it
// ends. Returns the moment of the first tick, checking that no wait overflows a 32-bit timer.
TimedCheckTime FirstTickAfter(TimedCheckTimer& timer, TimedCheckTime now)
{
    while (!timer.Due(now)) {
        const milliseconds wait = timer.NextWait(now);
        EXPECT_GT(wait.count(), 0);
        EXPECT_LE(wait, kTimedCheckMaxWait);
        if (wait.count() <= 0)
            break;
        now += wait;
    }
    return now;
}

TEST(TimedCheckTimer, EveryIntervalFallsDueOnTheMinute)
{
    // 71583 minutes overflow a 32-bit millisecond count; 99999 is the dialog's maximum.
    for (const std::uint32_t interval : {10u, 180u, 71582u, 71583u, 99999u}) {
        SCOPED_TRACE(interval);
        TimedCheckTimer timer;
        timer.Start(interval, t0);
        const TimedCheckTime first = FirstTickAfter(timer, t0);
        EXPECT_EQ(first - t0, minutes(interval));
        EXPECT_EQ(FirstTickAfter(timer, first) - first, minutes(interval));
    }
}

TEST(TimedCheckTimer, LargestIntervalAFileCanHoldStillCounts)
{
    const std::uint32_t interval = std::numeric_limits<std::uint32_t>::max();
    TimedCheckTimer timer;
    timer.Start(interval, t0);
    const TimedCheckTime due = t0 + minutes(interval);
    EXPECT_EQ(timer.NextWait(t0), kTimedCheckMaxWait);
    EXPECT_FALSE(timer.Due(t0 + 1h));
    EXPECT_FALSE(timer.Due(due - 1ms));
    EXPECT_EQ(timer.NextWait(due - 1ms), 1ms);
    EXPECT_TRUE(timer.Due(due));
}

TEST(TimedCheckTimer, ZeroIntervalFromAFileTicksOncePerMinute)
{
    TimedCheckTimer timer;
    timer.Start(0, t0);
    EXPECT_FALSE(timer.Due(t0));
    EXPECT_EQ(FirstTickAfter(timer, t0) - t0, 1min);
}

TEST(TimedCheckTimer, NoDriftAndMissedPeriodsGiveOneTick)
{
    TimedCheckTimer timer;
    timer.Start(10, t0);
    // The platform timer fires late: the next period still ends on the 10-minute grid.
    EXPECT_TRUE(timer.Due(t0 + 10min + 700ms));
    EXPECT_FALSE(timer.Due(t0 + 19min + 59s));
    EXPECT_TRUE(timer.Due(t0 + 20min));
    // Suspended for 35 minutes: one tick, then the grid goes on.
    EXPECT_TRUE(timer.Due(t0 + 55min));
    EXPECT_FALSE(timer.Due(t0 + 55min));
    EXPECT_EQ(timer.NextWait(t0 + 59min + 30s), 30s);
    EXPECT_TRUE(timer.Due(t0 + 60min));
}

TEST(TimedCheckTimer, StopAndRestart)
{
    TimedCheckTimer timer;
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_FALSE(timer.Due(t0 + 1000h));
    timer.Start(10, t0);
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_FALSE(timer.Due(t0 + 10min));
    // Starting again replaces the old period and counts from the new start.
    timer.Start(10, t0 + 5min);
    timer.Start(30, t0 + 7min);
    EXPECT_FALSE(timer.Due(t0 + 15min));
    EXPECT_TRUE(timer.Due(t0 + 37min));
}

GeneralOptions TimedOn(std::uint32_t interval, std::uint32_t filter = 2)
{
    GeneralOptions options;
    options.timedCheckOn = 1;
    options.timedCheckIntervalMinutes = interval;
    options.timedCheckProxies = filter;
    return options;
}

TEST(TimedCheckTick, StartsACheckOfTheStoredFilterOnlyWhenOnAndNoRunIsActive)
{
    struct Case {
        GeneralOptions options;
        bool runActive;
        bool expectCheck;
    };
    const Case cases[] = {
        {GeneralOptions{}, false, false}, {TimedOn(10, 0), true, false},
        {TimedOn(10, 0), false, true},    {TimedOn(10, 1), false, true},
        {TimedOn(10, 2), false, true},
    };
    for (const Case& c : cases) {
        const TimedCheckTick tick = DecideTimedCheck(c.options, c.runActive);
        EXPECT_EQ(tick.showAndCheck, c.expectCheck);
        if (c.expectCheck) {
            EXPECT_EQ(tick.filter, static_cast<ProxyFilter>(c.options.timedCheckProxies));
        }
    }
}

// Every 10 minutes the window is shown and a check starts; a tick that meets a running check
// is dropped and the next one comes on the usual grid.
TEST(TimedCheckTick, TenMinuteScheduleWithATickDroppedDuringARun)
{
    const GeneralOptions options = TimedOn(10, 1);
    TimedCheckTimer timer;
    StartTimedCheckFromSettings(timer, options, t0);
    std::vector<TimedCheckTime> checks;
    std::optional<TimedCheckTime> runEnds;
    TimedCheckTime now = t0;
    while (now < t0 + 60min) {
        now = FirstTickAfter(timer, now);
        const bool runActive = runEnds && now < *runEnds;
        const TimedCheckTick tick = DecideTimedCheck(options, runActive);
        if (tick.showAndCheck) {
            EXPECT_EQ(tick.filter, ProxyFilter::Working);
            checks.push_back(now);
            // The second check runs for 12 minutes and swallows the tick at 30.
            runEnds = now + (checks.size() == 2 ? 12min : 1min);
        }
    }
    EXPECT_EQ(checks, (std::vector<TimedCheckTime>{t0 + 10min, t0 + 20min, t0 + 40min, t0 + 50min,
                                                   t0 + 60min}));
}

TEST(TimedCheckStartup, StoredIntervalIsUsedUnchanged)
{
    TimedCheckTimer timer;
    StartTimedCheckFromSettings(timer, TimedOn(5), t0);
    EXPECT_EQ(FirstTickAfter(timer, t0) - t0, 5min);
    StartTimedCheckFromSettings(timer, GeneralOptions{}, t0);
    EXPECT_FALSE(timer.IsRunning());
}

struct WriterCalls {
    std::vector<bool> calls;
    bool succeed = true;
    RunAtStartupWriter Writer()
    {
        return [this](bool on) {
            calls.push_back(on);
            return succeed;
        };
    }
};

TEST(ApplyGeneralOptions, TimerFollowsTheNewState)
{
    struct Case {
        const char* name;
        GeneralOptions before;
        GeneralOptions page;
        std::optional<minutes> firstTickAfterApply; // nothing: timer stopped
        std::uint32_t intervalStored;
    };
    // The timer started at t0 with the options in force; apply happens at t0 + 3 min.
    const Case cases[] = {
        {"on to off stops", TimedOn(10), GeneralOptions{}, std::nullopt, 180},
        {"off to on starts", GeneralOptions{}, TimedOn(25), 25min, 25},
        {"on with a new interval restarts", TimedOn(10), TimedOn(15), 15min, 15},
        {"same interval keeps the period", TimedOn(10), TimedOn(10), 7min, 10},
        {"interval below 10 keeps the one in force", TimedOn(10), TimedOn(5), 7min, 10},
        {"off to on below 10 starts with the one in force", GeneralOptions{}, TimedOn(9), 180min,
         180},
        {"off stays off", GeneralOptions{}, GeneralOptions{}, std::nullopt, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimedCheckTimer timer;
        StartTimedCheckFromSettings(timer, c.before, t0);
        GeneralOptions current = c.before;
        WriterCalls writer;
        const TimedCheckTime applied = t0 + 3min;
        EXPECT_TRUE(ApplyGeneralOptions(current, c.page, timer, applied, writer.Writer()));
        EXPECT_EQ(current.timedCheckOn, c.page.timedCheckOn);
        EXPECT_EQ(current.timedCheckIntervalMinutes, c.intervalStored);
        EXPECT_TRUE(writer.calls.empty());
        EXPECT_EQ(timer.IsRunning(), c.firstTickAfterApply.has_value());
        if (c.firstTickAfterApply) {
            EXPECT_EQ(FirstTickAfter(timer, applied) - applied, *c.firstTickAfterApply);
        }
    }
}

TEST(ApplyGeneralOptions, FilterAndMinimizeAreTaken)
{
    GeneralOptions current;
    GeneralOptions page;
    page.timedCheckProxies = 0;
    page.minimizeAtStart = 1;
    TimedCheckTimer timer;
    WriterCalls writer;
    ASSERT_TRUE(ApplyGeneralOptions(current, page, timer, t0, writer.Writer()));
    EXPECT_EQ(current, page);
}

TEST(ApplyGeneralOptions, RunAtStartupIsWrittenOnlyWhenChangedAndKeepsTheChoiceOnFailure)
{
    TimedCheckTimer timer;
    GeneralOptions current;
    GeneralOptions page;
    WriterCalls writer;
    EXPECT_TRUE(ApplyGeneralOptions(current, page, timer, t0, writer.Writer()));
    EXPECT_TRUE(writer.calls.empty());

    page.runAtStartup = 1;
    EXPECT_TRUE(ApplyGeneralOptions(current, page, timer, t0, writer.Writer()));
    EXPECT_EQ(writer.calls, std::vector<bool>{true});
    EXPECT_EQ(current.runAtStartup, 1);

    writer.succeed = false;
    page.runAtStartup = 0;
    EXPECT_FALSE(ApplyGeneralOptions(current, page, timer, t0, writer.Writer()));
    EXPECT_EQ(writer.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(current.runAtStartup, 0);
}

} // namespace
} // namespace tessival
