#pragma once

#include "engine/EventLoop.h"
#include "runs/JobRunner.h"

#include <chrono>
#include <functional>
#include <utility>

namespace tessival::test {

// An item that stays in flight on the run's loop until `mayEnd` says so (asked every 10 ms);
// then `end` runs and the item ends. `stopped` runs instead when Stop abandons it in flight.
class HeldJobItem final : public JobItem, private LoopTimer {
public:
    HeldJobItem(JobContext& context, std::function<bool()> mayEnd, std::function<void()> end = {},
                std::function<void()> stopped = {})
        : context_(context)
        , mayEnd_(std::move(mayEnd))
        , end_(std::move(end))
        , stopped_(std::move(stopped))
    {
        Arm();
    }

    void KeepPartial() override
    {
        if (stopped_)
            stopped_();
    }

private:
    void Arm()
    {
        deadline_.Set(context_.loop, Deadline::Clock::now() + std::chrono::milliseconds(10));
    }

    void OnTimer() override
    {
        if (!mayEnd_())
            return Arm();
        if (end_)
            end_();
        context_.Done();
    }

    JobContext& context_;
    std::function<bool()> mayEnd_;
    std::function<void()> end_;
    std::function<void()> stopped_;
    Deadline deadline_{*this};
};

} // namespace tessival::test
