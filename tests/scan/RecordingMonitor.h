#pragma once

#include "check/JobMonitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tessival::test {

// A JobMonitor that keeps every report for the test to read. ShowModal waits (bounded) for
// the last ThreadFinished; `stopAfterCompleted` requests Stop once that many steps completed.
class RecordingMonitor final : public JobMonitor {
public:
    std::string title;
    int threadCount = -1;
    std::uint64_t rangeLow = 0;
    std::uint64_t rangeHigh = 0;
    std::uint64_t stopAfterCompleted = 0; // 0: never
    bool shown = false;
    bool finishedInTime = false;

    void SetTitle(const std::string& text) override { title = text; }
    void SetThreadCount(int count) override { threadCount = count; }
    void SetRange(std::uint64_t low, std::uint64_t high) override
    {
        rangeLow = low;
        rangeHigh = high;
    }
    void ShowModal() override
    {
        shown = true;
        std::unique_lock lock(mutex_);
        finishedInTime = closed_.wait_for(lock, std::chrono::seconds(60),
                                          [this] { return finished_ == threadCount; });
    }
    bool IsReady() override { return true; }
    bool IsStopRequested() override { return stop_.load(); }
    bool AddThreadLine(int index, const std::string& text) override
    {
        const std::lock_guard lock(mutex_);
        if (index < 0 || index >= threadCount)
            return false;
        threadLines_[index].push_back(text);
        return true;
    }
    bool AddInfoLine(const std::string& text) override
    {
        const std::lock_guard lock(mutex_);
        infoLines_.push_back(text);
        return true;
    }
    bool StepCompleted(std::uint32_t steps) override
    {
        const std::uint64_t now = completed_ += steps;
        if (stopAfterCompleted != 0 && now >= stopAfterCompleted)
            stop_ = true;
        return true;
    }
    bool StepSuccess(std::uint32_t steps) override
    {
        success_ += steps;
        return true;
    }
    bool StepFailed(std::uint32_t steps) override
    {
        failed_ += steps;
        return true;
    }
    bool ThreadFinished() override
    {
        const std::lock_guard lock(mutex_);
        ++finished_;
        closed_.notify_all();
        return true;
    }

    void RequestStop() { stop_ = true; }
    std::uint64_t Completed() const { return completed_; }
    std::uint64_t Success() const { return success_; }
    std::uint64_t Failed() const { return failed_; }
    int Finished() const
    {
        const std::lock_guard lock(mutex_);
        return finished_;
    }
    std::vector<std::string> InfoLines() const
    {
        const std::lock_guard lock(mutex_);
        return infoLines_;
    }
    std::map<int, std::vector<std::string>> ThreadLines() const
    {
        const std::lock_guard lock(mutex_);
        return threadLines_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable closed_;
    int finished_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> completed_{0};
    std::atomic<std::uint64_t> success_{0};
    std::atomic<std::uint64_t> failed_{0};
    std::vector<std::string> infoLines_;
    std::map<int, std::vector<std::string>> threadLines_;
};

} // namespace tessival::test
