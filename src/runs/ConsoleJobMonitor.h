#pragma once

#include "runs/JobMonitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

namespace tessival {

// The progress channel of the command line: a live progress line on a terminal, the info lines
// when asked for, and the wait of the starter until the last worker has finished.
class ConsoleJobMonitor final : public JobMonitor {
public:
    // `liveLine`: redraw one progress line in place (only sensible when `out` is a terminal).
    // `verbose`: print every info line.
    ConsoleJobMonitor(std::ostream& out, bool verbose, bool liveLine);

    // What the desktop's Stop button does: every worker ends before its next item.
    void RequestStop() override;
    // A flag that a signal handler may set (Ctrl-C); ShowModal turns it into RequestStop.
    void SetInterruptFlag(const std::atomic<bool>* flag) { interrupt_ = flag; }

    std::uint64_t Completed() const { return completed_; }
    std::uint64_t Succeeded() const { return succeeded_; }
    std::uint64_t Failed() const { return failed_; }
    bool Closed() const;
    // The lines a worker node holds: how many, and the last one.
    std::size_t ThreadLineCount(int threadIndex) const;
    std::string LastThreadLine(int threadIndex) const;

    void SetTitle(const std::string& title) override;
    void SetThreadCount(int count) override;
    void SetRange(std::uint64_t low, std::uint64_t high) override;
    void ShowModal() override;

    bool IsReady() override { return true; }
    // Ctrl-C counts at once, not at the progress line's next redraw.
    bool IsStopRequested() override { return stop_ || (interrupt_ && interrupt_->load()); }
    bool AddThreadLine(int threadIndex, const std::string& text) override;
    bool AddInfoLine(const std::string& text) override;
    bool StepCompleted(std::uint32_t steps) override;
    bool StepSuccess(std::uint32_t steps) override;
    bool StepFailed(std::uint32_t steps) override;
    bool ThreadFinished() override;

private:
    struct ThreadNode {
        std::size_t lines = 0;
        std::string last;
    };

    std::string ProgressText() const;
    // The line that says Ctrl-C was heard; takes outputLock_.
    void TellStopping();
    // Under outputLock_.
    void DrawProgress();
    void ClearProgress();

    std::ostream& out_;
    const bool verbose_;
    const bool liveLine_;
    const std::atomic<bool>* interrupt_ = nullptr;

    std::string title_;
    std::uint64_t low_ = 0;
    std::uint64_t high_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> completed_{0};
    std::atomic<std::uint64_t> succeeded_{0};
    std::atomic<std::uint64_t> failed_{0};

    mutable std::mutex nodesLock_;
    std::vector<ThreadNode> nodes_;

    std::mutex outputLock_;
    bool progressShown_ = false;

    mutable std::mutex closeLock_;
    std::condition_variable closed_;
    int liveThreads_ = 0;
    bool isClosed_ = false;
};

} // namespace tessival
