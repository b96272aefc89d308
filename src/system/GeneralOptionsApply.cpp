/*
 * Copies the General page into the options in force, and keeps the timer and the start-up entry in
 * step with what it copies.
 */
#include "system/GeneralOptionsApply.h"

namespace tessival {

bool ApplyGeneralOptions(GeneralOptions& current, const GeneralOptions& page,
                         TimedCheckTimer& timer, TimedCheckTime now,
                         const RunAtStartupWriter& writeRunAtStartup)
{
    current.timedCheckProxies = page.timedCheckProxies;
    const std::uint32_t interval = page.timedCheckIntervalMinutes < kMinTimedCheckIntervalMinutes
                                       ? current.timedCheckIntervalMinutes
                                       : page.timedCheckIntervalMinutes;
    const bool wasOn = current.timedCheckOn != 0;
    const bool isOn = page.timedCheckOn != 0;
    // This decision needs the old flag and interval, which is why current is only overwritten
    // after it.
    if (wasOn && !isOn)
        timer.Stop();
    else if (isOn && (!wasOn || interval != current.timedCheckIntervalMinutes))
        timer.Start(interval, now);
    current.timedCheckOn = page.timedCheckOn;
    current.timedCheckIntervalMinutes = interval;
    current.minimizeAtStart = page.minimizeAtStart;

    // An unchanged flag never calls the writer, so pressing OK without a change leaves the
    // start-up entry untouched.
    if (page.runAtStartup == current.runAtStartup)
        return true;
    current.runAtStartup = page.runAtStartup;
    return writeRunAtStartup(page.runAtStartup != 0);
}

} // namespace tessival
