#pragma once

// What each front user of the users file did on this instance, and whether the next request
// stays within the user's limits. Requests count in minutes and bytes in calendar months of
// the wall clock (UTC), so instances sharing counts agree on where a window begins. The loop's
// thread only.

#include "serve/FrontUsers.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tessival::serve {

struct LimitVerdict {
    bool admitted = true;
    std::uint32_t retryAfter = 0; // seconds, when not admitted
    std::string why;
};

// Counts across the instances, when a shared store gave them.
struct SharedUserCounts {
    std::optional<std::uint64_t> minuteRequests{}; // this request included
    std::optional<std::uint64_t> monthBytes{};
};

class UserCounters final {
public:
    using WallClock = std::chrono::system_clock;

    struct Counts {
        std::uint64_t requests = 0; // admitted
        std::uint64_t limited = 0;  // refused over a limit
        std::uint64_t bytes = 0;
        std::uint64_t connections = 0; // open now
        std::int64_t minute = -1;      // the window inMinute counts
        std::uint64_t inMinute = 0;
        std::int64_t month = -1;
        std::uint64_t inMonth = 0;
    };

    // Counts one request of `user` unless it goes over a limit; `shared` counts from the other
    // instances win over this one's own when they are higher.
    LimitVerdict Request(const FrontUser& user, WallClock::time_point now,
                         const SharedUserCounts& shared = {});
    // A client connection of `user` opens (false: over the limit of open ones) and ends.
    LimitVerdict OpenConnection(const FrontUser& user);
    void CloseConnection(const std::string& user);
    void AddBytes(const std::string& user, std::uint64_t bytes, WallClock::time_point now);

    const std::unordered_map<std::string, Counts>& All() const { return users_; }

private:
    std::unordered_map<std::string, Counts> users_;
};

// The window a moment falls in: minutes and months since the epoch.
std::int64_t MinuteOf(UserCounters::WallClock::time_point now);
std::int64_t MonthOf(UserCounters::WallClock::time_point now);
// Seconds from `now` to the next minute's, or month's, start (at least 1).
std::uint32_t SecondsToNextMinute(UserCounters::WallClock::time_point now);
std::uint32_t SecondsToNextMonth(UserCounters::WallClock::time_point now);

} // namespace tessival::serve
