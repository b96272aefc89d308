#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tessival {

class JobMonitor;

// More threads than this cost memory and scheduling without adding speed; the options accept
// up to 999999. Each worker is a thread with its own stack.
inline constexpr std::uint32_t kMaxJobWorkers = 1000;

// What one worker is handed with each item.
struct JobContext {
    JobMonitor& monitor;
    std::mutex& lock; // the run's lock: guards what the items write into shared lists
    int threadIndex;  // zero-based
};

struct JobSpec {
    std::string title;
    std::uint64_t itemCount = 0;
    std::uint32_t threads = 1;   // the configured thread count
    std::uint64_t rangeHigh = 0; // progress range is 0 to this
    // Called after the monitor is prepared and before any worker starts; false ends the run
    // silently (its library could not be prepared). May be empty.
    std::function<bool()> prepare;
    // One item's work, on a worker thread, outside the lock.
    std::function<void(std::uint64_t item, JobContext& context)> work;
};

// The run pattern the check, download and scan runs share: worker count = min(items, threads,
// kMaxJobWorkers); workers wait until the monitor is ready, take items from a cursor under the
// lock until the items are used up or Stop is asked, and end with ThreadFinished; the starter
// waits in ShowModal and joins them. Returns false when the run did not start (no items, no
// workers, or `prepare` failed); the monitor is then never shown.
bool RunJob(JobMonitor& monitor, const JobSpec& spec);

} // namespace tessival
