#pragma once

#include "core/Options.h"
#include "system/TimedCheck.h"

#include <functional>

namespace tessival {

// Writes or removes the start-up entry; false when that fails.
using RunAtStartupWriter = std::function<bool(bool on)>;

// Takes the options dialog's General page on OK. The proxy filter is taken as it stands; an
// interval below 10 keeps the one in force. The timer follows: on to off stops it, off to on
// starts it, on to on with another interval restarts it from `now`; anything else leaves it
// running as it is. When run at startup differs from the flag in force, the flag takes the new
// value and the entry is written or removed. Returns false only when that write failed (the
// caller shows kRunAtStartupError); the flag keeps the new value all the same.
bool ApplyGeneralOptions(GeneralOptions& current, const GeneralOptions& page,
                         TimedCheckTimer& timer, TimedCheckTime now,
                         const RunAtStartupWriter& writeRunAtStartup);

} // namespace tessival
