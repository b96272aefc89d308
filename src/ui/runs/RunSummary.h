#pragma once

#include "runs/JobMonitor.h"

#include <QString>
#include <cstdint>
#include <string>

namespace tessival::ui {

// What a run's progress window saw by the time it closed.
struct RunSummary {
    std::string title;
    RunKind kind = RunKind::Other;
    std::uint32_t stepsPerItem = 1;
    std::uint64_t total = 0; // the bars' range
    std::uint64_t completed = 0;
    std::uint64_t success = 0;
    std::uint64_t failed = 0;
    double seconds = 0.0;
    bool stopped = false;
};

// One line for the status bar: "Checked 5,000: 1,234 working in 12.3 s",
// "Scan: 275 addresses, none accepted", ...
QString RunSummaryText(const RunSummary& run);

// "1,234 / 5,000 (24%)" for a bar at `value` of `total`.
QString BarText(std::uint64_t value, std::uint64_t total);

// What a run's pace and time left are told from.
struct RunPace {
    std::uint64_t completed = 0;
    std::uint64_t total = 0;
    double seconds = 0.0; // since the run began
    // Items that may be in flight at once, the longest one may take (0: unknown), and when
    // the newest item in flight started at the latest: whatever the pace, the run lasts until
    // that item ends or times out.
    std::uint64_t inFlight = 0;
    double itemBound = 0.0;
    double lastStartAt = 0.0;
};

// "1,200 items/s, about 1:05 left", or empty while too little is known.
QString RateText(const RunPace& pace);

} // namespace tessival::ui
