#pragma once

#include <cstdint>

namespace tessival {

class CTessivalDoc;
class JobMonitor;
class ScanTaskList;

// What one scan run did; the command line prints it.
struct ScanTally {
    bool started = false;
    std::uint64_t tried = 0;
    std::uint64_t available = 0;
    std::uint64_t unavailable = 0;
    std::uint64_t added = 0; // new entries; found addresses already listed are not counted
    bool stopped = false;    // Stop was asked: the addresses in flight or not reached are untried
};

// Tries a plain TCP connect to the task's port on every address of every scannable task and
// adds each address that accepts to the proxy list, typed as its task, through the document.
// The tasks and their options must not change while the run lasts. Returns at once, with
// `started` false and the monitor never shown, when the tasks hold no address.
ScanTally RunScan(const ScanTaskList& tasks, CTessivalDoc& doc, JobMonitor& monitor);

} // namespace tessival
