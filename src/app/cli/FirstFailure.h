/*
 * Declares a JobMonitor that forwards every call unchanged to the monitor it wraps, except that
 * info lines are inspected first. The wrapped monitor is held by reference and must outlive the
 * wrapper. The mutex guards the kept reason and its flag, so info lines and Reason can be used
 * from different threads.
 */
#pragma once

#include "runs/JobMonitor.h"

#include <mutex>
#include <string>

namespace tessival::cli {

// Passes every report on to `inner` and keeps the reason given for the first item that
// failed: the info line that follows a "... Failed" line.
class FirstFailure final : public JobMonitor {
public:
    explicit FirstFailure(JobMonitor& inner)
        : inner_(inner)
    {
    }

    std::string Reason() const;

    void SetTitle(const std::string& title) override { inner_.SetTitle(title); }
    void SetThreadCount(int count) override { inner_.SetThreadCount(count); }
    void SetRange(std::uint64_t low, std::uint64_t high) override { inner_.SetRange(low, high); }
    void ShowModal() override { inner_.ShowModal(); }
    bool IsReady() override { return inner_.IsReady(); }
    bool IsStopRequested() override { return inner_.IsStopRequested(); }
    bool AddThreadLine(int threadIndex, const std::string& text) override
    {
        return inner_.AddThreadLine(threadIndex, text);
    }
    bool AddInfoLine(const std::string& text) override;
    bool StepCompleted(std::uint32_t steps) override { return inner_.StepCompleted(steps); }
    bool StepSuccess(std::uint32_t steps) override { return inner_.StepSuccess(steps); }
    bool StepFailed(std::uint32_t steps) override { return inner_.StepFailed(steps); }
    bool ThreadFinished() override { return inner_.ThreadFinished(); }

private:
    JobMonitor& inner_;
    mutable std::mutex mutex_;
    // Whether the previous info line ended in " Failed". It is only updated until a reason has
    // been kept.
    bool afterFailure_ = false;
    std::string reason_;
};

} // namespace tessival::cli
