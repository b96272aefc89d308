#pragma once

// The numbers a user judges an entry by, from its kept checks. No database and no Qt here, so
// anything that ranks proxies (the check run, the list, a server choosing upstreams) can use it.

#include <cstdint>
#include <span>
#include <string>

namespace tessival {

struct HistoryCheck;

struct HistorySummary {
    std::uint32_t checks = 0;
    std::uint32_t successes = 0;
    double medianSeconds = 0.0;            // of the working checks; 0 when none worked
    std::int64_t lastWorking = 0;          // seconds since 1970 (UTC); 0: never
    std::int64_t lastChecked = 0;          // the same
    std::uint32_t consecutiveFailures = 0; // since the last working check
    double recentRate = 0.0;               // success rate, recent checks weighing more

    double SuccessRate() const { return checks == 0 ? 0.0 : double(successes) / checks; }
    bool operator==(const HistorySummary&) const = default;
};

// `newestFirst`: an entry's checks, the latest first.
HistorySummary Summarize(std::span<const HistoryCheck> newestFirst);

// Higher is better: the recent-weighted success rate first; between proxies about as reliable,
// the faster median time wins. 0 for an entry never checked.
double ReliabilityScore(const HistorySummary& summary);

// "2/3 (67%)"; empty when never checked.
std::string SuccessRateText(const HistorySummary& summary);

} // namespace tessival
