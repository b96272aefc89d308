/*
 * A JobMonitor test double for job runs. Workers call the reporting methods from their own
 * threads, so counters are atomics and the line vectors sit behind lock_. ShowModal blocks the
 * starting thread until ThreadFinished has run as many times as SetThreadCount gave, or until 60 s
 * pass. Any report made before ShowModal sets ready_ is counted in reportsBeforeReady.
 */
#pragma once

#include "runs/JobMonitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tessival::test {

// A JobMonitor that writes down what the workers report. It becomes ready only once ShowModal
// runs (as a window that is created by it), and ShowModal gives up after a time limit.
// `stopAfterCompleted` requests Stop once that many steps have completed.
class RecordingMonitor final : public JobMonitor {
public:
    std::string title;
    int threadCount = -1; // -1: never set
    std::uint64_t rangeLow = 0;
    std::uint64_t rangeHigh = 0;
    std::atomic<int> showModalCalls{0};
    std::atomic<int> closes{0};
    std::atomic<int> finishedCalls{0};
    std::atomic<bool> stop{false};
    std::uint64_t stopAfterCompleted = 0; // 0: never
    std::atomic<std::uint64_t> completed{0};
    std::atomic<std::uint64_t> succeeded{0};
    std::atomic<std::uint64_t> failed{0};
    // Counts every Add and Step call made while ready_ was still false.
    std::atomic<int> reportsBeforeReady{0};
    // True when ShowModal's 60 s wait ended without a close.
    bool showModalTimedOut = false;
    std::function<void()> onShow; // runs at the start of ShowModal, on the starter's thread

    std::vector<std::string> InfoLines() const
    {
        const std::lock_guard guard(lock_);
        return info_;
    }
    std::vector<std::pair<int, std::string>> ThreadLines() const
    {
        const std::lock_guard guard(lock_);
        return threadLines_;
    }

    void SetTitle(const std::string& text) override { title = text; }
    // live_ is seeded here, and each ThreadFinished counts it down, so this must come before the
    // threads finish.
    void SetThreadCount(int count) override
    {
        threadCount = count;
        live_ = count;
    }
    void SetRange(std::uint64_t low, std::uint64_t high) override
    {
        rangeLow = low;
        rangeHigh = high;
    }
    // ready_ is set only after onShow, so reports made during onShow count as early. closes is
    // changed under lock_ before notify_all, so the close can't be lost between the check and the
    // wait.
    void ShowModal() override
    {
        ++showModalCalls;
        if (onShow)
            onShow();
        ready_ = true;
        std::unique_lock guard(lock_);
        showModalTimedOut =
            !closed_.wait_for(guard, std::chrono::seconds(60), [this] { return closes > 0; });
    }

    bool IsReady() override { return ready_; }
    bool IsStopRequested() override { return stop; }
    bool AddThreadLine(int index, const std::string& text) override
    {
        Report();
        // Before SetThreadCount, threadCount is -1, so every index is refused.
        if (index < 0 || index >= threadCount)
            return false;
        const std::lock_guard guard(lock_);
        threadLines_.emplace_back(index, text);
        return true;
    }
    bool AddInfoLine(const std::string& text) override
    {
        Report();
        const std::lock_guard guard(lock_);
        info_.push_back(text);
        return true;
    }
    bool StepCompleted(std::uint32_t n) override
    {
        Report();
        // With stopAfterCompleted 3, completing 2 and then 2 reaches 4, which is at least 3, so
        // stop is requested. A value of 0 never stops.
        if ((completed += n) >= stopAfterCompleted && stopAfterCompleted != 0)
            stop = true;
        return true;
    }
    // A comma expression: it records an early report, adds n and returns true.
    bool StepSuccess(std::uint32_t n) override { return Report(), succeeded += n, true; }
    bool StepFailed(std::uint32_t n) override { return Report(), failed += n, true; }
    bool ThreadFinished() override
    {
        ++finishedCalls;
        // Only the call that brings live_ to zero closes the window. With a thread count of 2,
        // that is the second call.
        if (--live_ == 0) {
            const std::lock_guard guard(lock_);
            ++closes;
            closed_.notify_all();
        }
        return true;
    }

private:
    void Report()
    {
        if (!ready_)
            ++reportsBeforeReady;
    }

    mutable std::mutex lock_;
    std::condition_variable closed_;
    std::atomic<int> live_{0};
    std::atomic<bool> ready_{false};
    std::vector<std::string> info_;
    std::vector<std::pair<int, std::string>> threadLines_;
};

} // namespace tessival::test
