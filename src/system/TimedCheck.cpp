/*
 * Keeps a steady-clock deadline that moves on by whole periods, and decides from the options what
 * a deadline that has been reached starts.
 */
#include "system/TimedCheck.h"

#include <algorithm>

namespace tessival {

TimedCheckTime TimedCheckNow()
{
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now());
}

void TimedCheckTimer::Start(std::uint32_t intervalMinutes, TimedCheckTime now)
{
    period_ = std::chrono::minutes(std::max<std::uint32_t>(intervalMinutes, 1));
    deadline_ = now + period_;
    running_ = true;
}

std::chrono::milliseconds TimedCheckTimer::NextWait(TimedCheckTime now) const
{
    // A deadline already passed gives a zero wait, so the window calls Due() straight away.
    if (now >= deadline_)
        return std::chrono::milliseconds{0};
    return std::min(deadline_ - now, kTimedCheckMaxWait);
}

bool TimedCheckTimer::Due(TimedCheckTime now)
{
    if (!running_ || now < deadline_)
        return false;
    // With a 10-minute period, a deadline at minute 0 and now at minute 25, missed is 2, so the
    // deadline moves to minute 30 and there is a single tick.
    const auto missed = (now - deadline_) / period_;
    deadline_ += period_ * (missed + 1);
    return true;
}

TimedCheckTick DecideTimedCheck(const GeneralOptions& options, bool anyRunActive)
{
    if (!options.timedCheckOn || anyRunActive)
        return {};
    return TimedCheckTick{true, static_cast<ProxyFilter>(options.timedCheckProxies)};
}

void StartTimedCheckFromSettings(TimedCheckTimer& timer, const GeneralOptions& options,
                                 TimedCheckTime now)
{
    if (options.timedCheckOn)
        timer.Start(options.timedCheckIntervalMinutes, now);
    else
        timer.Stop();
}

} // namespace tessival
