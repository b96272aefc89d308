#include "history/HistorySummary.h"

#include "history/CheckHistory.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessival {

namespace {

// Each older check weighs this much of the one after it: the last ten checks carry about two
// thirds of the weight.
constexpr double kAgeWeight = 0.9;
// How much a fast median can add: small enough that it only orders proxies of about the same
// reliability (one failure in thirty moves the rate by more).
constexpr double kSpeedShare = 0.01;

} // namespace

HistorySummary Summarize(std::span<const HistoryCheck> newestFirst)
{
    HistorySummary summary;
    summary.checks = static_cast<std::uint32_t>(newestFirst.size());
    std::vector<double> times;
    double weight = 1.0;
    double weightSum = 0.0;
    double weightedSuccess = 0.0;
    bool failing = true;
    for (const HistoryCheck& check : newestFirst) {
        summary.lastChecked = std::max(summary.lastChecked, check.checkedAt);
        weightSum += weight;
        if (check.Working()) {
            ++summary.successes;
            times.push_back(check.seconds);
            weightedSuccess += weight;
            summary.lastWorking = std::max(summary.lastWorking, check.checkedAt);
            failing = false;
        } else if (failing) {
            ++summary.consecutiveFailures;
        }
        weight *= kAgeWeight;
    }
    if (weightSum > 0)
        summary.recentRate = weightedSuccess / weightSum;
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        const std::size_t middle = times.size() / 2;
        summary.medianSeconds =
            times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    }
    return summary;
}

double ReliabilityScore(const HistorySummary& summary)
{
    if (summary.checks == 0)
        return 0.0;
    const double speed = summary.successes > 0 ? 1.0 / (1.0 + summary.medianSeconds) : 0.0;
    return summary.recentRate + kSpeedShare * speed;
}

std::string SuccessRateText(const HistorySummary& summary)
{
    if (summary.checks == 0)
        return {};
    const long percent = std::lround(summary.SuccessRate() * 100);
    return std::to_string(summary.successes) + "/" + std::to_string(summary.checks) + " (" +
           std::to_string(percent) + "%)";
}

} // namespace tessival
