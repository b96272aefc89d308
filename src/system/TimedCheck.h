#pragma once

#include "core/Options.h"
#include "core/ProxyServer.h"

#include <chrono>
#include <cstdint>

namespace tessival {

// Milliseconds of the steady clock: a 64-bit count that holds the farthest deadline an interval
// of 2^32-1 minutes gives (nanosecond time points would overflow on it).
using TimedCheckTime =
    std::chrono::time_point<std::chrono::steady_clock, std::chrono::milliseconds>;
TimedCheckTime TimedCheckNow();

// The longest single wait the window's platform timer is armed with. Periods are counted
// against a 64-bit deadline, so every interval a settings file can carry (up to 2^32-1
// minutes) falls due on time, while each wait stays far inside a 32-bit millisecond timer.
inline constexpr std::chrono::milliseconds kTimedCheckMaxWait{60000};

// The timed check's period. The window arms a one-shot platform timer with NextWait(), calls
// Due() when it fires, and arms it again; nothing here waits or reads a clock itself.
class TimedCheckTimer final {
public:
    // Starts a period from `now`, replacing a running one. An interval of 0 (only a settings
    // file can carry it) counts as one minute: a zero period would start check after check.
    void Start(std::uint32_t intervalMinutes, TimedCheckTime now);
    void Stop() { running_ = false; }
    bool IsRunning() const { return running_; }

    // How long to wait before asking Due() again: until the deadline, at most
    // kTimedCheckMaxWait, zero when it has passed. Only meaningful while running.
    std::chrono::milliseconds NextWait(TimedCheckTime now) const;

    // True once for each deadline reached. The next period runs from the deadline, not from
    // `now`, so ticks do not drift; periods slept through entirely give one tick, not a burst.
    bool Due(TimedCheckTime now);

private:
    bool running_ = false;
    std::chrono::minutes period_{0};
    TimedCheckTime deadline_{};
};

// What the window does with a deadline reached.
struct TimedCheckTick {
    bool showAndCheck = false; // show the window with a plain show, then start a check run
    ProxyFilter filter = ProxyFilter::All;
};

// The tick rule: nothing while the timed check is off, and nothing while any run (check,
// download or scan) is active: the tick is dropped and the next period counts on as before.
// Otherwise the window is shown and a check run starts over the stored filter.
TimedCheckTick DecideTimedCheck(const GeneralOptions& options, bool anyRunActive);

// At start-up, once the settings file has been read: the stored interval starts the timer
// unchanged when the timed check is on.
void StartTimedCheckFromSettings(TimedCheckTimer& timer, const GeneralOptions& options,
                                 TimedCheckTime now);

} // namespace tessival
