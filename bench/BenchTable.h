#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tessival::bench {

// Seconds since construction, by the monotonic clock.
class Stopwatch final {
public:
    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct BenchRow {
    std::size_t entries = 0;
    std::string operation;
    double seconds = 0.0;
    // "1.8x grep", "412x slower than indexed", ...
    std::string comparison;
};

// A fixed-width table: entries, operation, seconds, entries per second, comparison.
class BenchTable final {
public:
    void Add(BenchRow row);
    void Print() const;

private:
    std::vector<BenchRow> rows_;
};

std::string Ratio(double numerator, double denominator, const char* suffix);

} // namespace tessival::bench
