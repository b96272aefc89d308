/*
 * Collects benchmark rows. Add prints and flushes each row as it is measured, so progress shows
 * during long runs, and keeps it. Print then writes all kept rows as one aligned table with a rate
 * column, putting a blank line between sizes.
 */
#include "BenchTable.h"

#include <cstdio>

namespace tessival::bench {

namespace {

// 2500000 prints '2.50 M/s', 4200 prints '4.2 k/s' and 0 prints '0 /s'.
std::string Rate(double perSecond)
{
    char text[32];
    if (perSecond >= 1e6)
        std::snprintf(text, sizeof text, "%.2f M/s", perSecond / 1e6);
    else if (perSecond >= 1e3)
        std::snprintf(text, sizeof text, "%.1f k/s", perSecond / 1e3);
    else
        std::snprintf(text, sizeof text, "%.0f /s", perSecond);
    return text;
}

} // namespace

void BenchTable::Add(BenchRow row)
{
    std::printf("  %-9zu %-38s %9.4f s\n", row.entries, row.operation.c_str(), row.seconds);
    std::fflush(stdout);
    rows_.push_back(std::move(row));
}

void BenchTable::Print() const
{
    std::printf("\n%-9s  %-38s  %10s  %12s  %s\n", "entries", "operation", "seconds", "entries/s",
                "comparison");
    std::printf("%s\n", std::string(100, '-').c_str());
    std::size_t lastEntries = 0;
    for (const BenchRow& row : rows_) {
        if (lastEntries != 0 && row.entries != lastEntries)
            std::printf("\n");
        lastEntries = row.entries;
        // A zero time would divide by zero, so the rate shows 0.
        const double rate = row.seconds > 0 ? static_cast<double>(row.entries) / row.seconds : 0;
        std::printf("%-9zu  %-38s  %10.4f  %12s  %s\n", row.entries, row.operation.c_str(),
                    row.seconds, Rate(rate).c_str(), row.comparison.c_str());
    }
}

std::string Ratio(double numerator, double denominator, const char* suffix)
{
    // A zero or negative base gives an empty comparison. 1.8 over 1.0 with suffix grep gives
    // '1.80x grep'.
    if (denominator <= 0)
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.2fx %s", numerator / denominator, suffix);
    return text;
}

} // namespace tessival::bench
