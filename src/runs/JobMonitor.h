#pragma once

#include <cstdint>
#include <string>

namespace tessival {

// What a run does, for whoever sums it up; its title is only for showing.
enum class RunKind { Other, Check, Download, Scan };

// The progress channel of the check, download and scan runs. The starter prepares it on the
// user-interface thread and then waits in ShowModal; the workers report into it from their own
// threads. Implementations: the desktop's progress window and the command line's progress line.
class JobMonitor {
public:
    virtual ~JobMonitor() = default;

    // Starter side, before any worker starts.
    virtual void SetTitle(const std::string& title) = 0;
    // `stepsPerItem`: the progress steps each item weighs.
    virtual void SetKind(RunKind /*kind*/, std::uint32_t /*stepsPerItem*/) {}
    virtual void SetThreadCount(int count) = 0;
    virtual void SetRange(std::uint64_t low, std::uint64_t high) = 0;
    // The longest one item may take (its timeouts together), when known: an item in flight may
    // keep the run going that long after it started, whatever the pace of the others.
    virtual void SetItemTimeBound(double /*seconds*/) {}
    // Returns once the last worker has called ThreadFinished and every report was handled (at
    // once when that happened before the call).
    virtual void ShowModal() = 0;

    // Worker side, from any thread.
    virtual bool IsReady() = 0;
    virtual bool IsStopRequested() = 0;
    // False, and nothing added, when there is no worker node of that index.
    virtual bool AddThreadLine(int threadIndex, const std::string& text) = 0;
    virtual bool AddInfoLine(const std::string& text) = 0;
    virtual bool StepCompleted(std::uint32_t steps) = 0;
    virtual bool StepSuccess(std::uint32_t steps) = 0;
    virtual bool StepFailed(std::uint32_t steps) = 0;
    // Each worker's last call; the call that ends the last worker closes the monitor.
    virtual bool ThreadFinished() = 0;

    // What the Stop button does, from any thread: the run abandons what is in flight.
    virtual void RequestStop() {}
};

} // namespace tessival
