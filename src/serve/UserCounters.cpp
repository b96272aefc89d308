/*
 * Keeps per-user request, byte and connection counts keyed by user name, each created on first use
 * by the map's operator[]. Request and AddBytes both move their window (minute number, month
 * number) forward before counting, so a count from an older window reads as zero. Request refuses
 * without counting the request, and its retry delay is the seconds left in the window that was
 * exceeded.
 */
#include "serve/UserCounters.h"

#include <algorithm>

namespace tessival::serve {

namespace {

using namespace std::chrono;

std::uint32_t SecondsUntil(UserCounters::WallClock::time_point now,
                           UserCounters::WallClock::time_point then)
{
    // Rounds up, so 0.3 s left gives 1; the max keeps the answer at least 1 even when `then` is
    // not after `now`.
    const auto left = ceil<seconds>(then - now).count();
    return static_cast<std::uint32_t>(std::max<std::int64_t>(1, left));
}

} // namespace

std::int64_t MinuteOf(UserCounters::WallClock::time_point now)
{
    // Floors rather than truncates, so times before the epoch still fall in the minute that
    // contains them.
    return floor<minutes>(now.time_since_epoch()).count();
}

std::int64_t MonthOf(UserCounters::WallClock::time_point now)
{
    const year_month_day day{floor<days>(now)};
    // Counts months since the epoch: the first month of 1970 is 0, the twelfth is 11 and the first
    // month of 1971 is 12.
    return (int(day.year()) - 1970) * 12 + static_cast<int>(unsigned(day.month())) - 1;
}

std::uint32_t SecondsToNextMinute(UserCounters::WallClock::time_point now)
{
    return SecondsUntil(now, UserCounters::WallClock::time_point(minutes(MinuteOf(now) + 1)));
}

std::uint32_t SecondsToNextMonth(UserCounters::WallClock::time_point now)
{
    const year_month_day day{floor<days>(now)};
    // Adding to a year_month carries into the year, so the twelfth month rolls to the first of the
    // next year; `next / 1` is that month's first day at midnight UTC.
    const year_month next = year_month(day.year(), day.month()) + months(1);
    return SecondsUntil(now, sys_days(next / 1));
}

LimitVerdict UserCounters::Request(const FrontUser& user, WallClock::time_point now,
                                   const SharedUserCounts& shared)
{
    Counts& counts = users_[user.name];
    const std::int64_t minute = MinuteOf(now);
    if (counts.minute != minute) {
        counts.minute = minute;
        counts.inMinute = 0;
    }
    const std::int64_t month = MonthOf(now);
    if (counts.month != month) {
        counts.month = month;
        counts.inMonth = 0;
    }
    const UserLimits& limits = user.limits;
    // The shared count already holds this request; the local one does not yet.
    const std::uint64_t inMinute = std::max(counts.inMinute + 1, shared.minuteRequests.value_or(0));
    // Bytes are added by AddBytes, not here, so the month check refuses only once the total so far
    // has reached the limit.
    const std::uint64_t inMonth = std::max(counts.inMonth, shared.monthBytes.value_or(0));
    LimitVerdict verdict;
    // A limit of 0 means none; the minute limit is checked first, so when both are exceeded the
    // verdict names requests.
    if (limits.requestsPerMinute && inMinute > limits.requestsPerMinute) {
        verdict = {false, SecondsToNextMinute(now),
                   "over " + std::to_string(limits.requestsPerMinute) + " requests a minute"};
    } else if (limits.bytesPerMonth && inMonth >= limits.bytesPerMonth) {
        verdict = {false, SecondsToNextMonth(now),
                   "over " + std::to_string(limits.bytesPerMonth) + " bytes this month"};
    }
    // A refused request moves only the limited count, so it does not use up the minute's
    // allowance.
    if (!verdict.admitted) {
        ++counts.limited;
        return verdict;
    }
    ++counts.requests;
    ++counts.inMinute;
    return verdict;
}

LimitVerdict UserCounters::OpenConnection(const FrontUser& user)
{
    Counts& counts = users_[user.name];
    // A limit of 0 means unlimited; a refusal suggests a retry after 1 second.
    if (user.limits.connections && counts.connections >= user.limits.connections) {
        ++counts.limited;
        return {false, 1,
                "over " + std::to_string(user.limits.connections) + " connections at once"};
    }
    ++counts.connections;
    return {};
}

void UserCounters::CloseConnection(const std::string& user)
{
    // Looks up without creating, so closing for an unknown user adds no entry, and the count never
    // drops below zero.
    if (const auto found = users_.find(user); found != users_.end() && found->second.connections)
        --found->second.connections;
}

void UserCounters::AddBytes(const std::string& user, std::uint64_t bytes, WallClock::time_point now)
{
    // Creates the user's counts if needed; the month window moves the same way as in Request, so
    // bytes from a previous month are dropped before adding.
    Counts& counts = users_[user];
    const std::int64_t month = MonthOf(now);
    if (counts.month != month) {
        counts.month = month;
        counts.inMonth = 0;
    }
    counts.bytes += bytes;
    counts.inMonth += bytes;
}

} // namespace tessival::serve
