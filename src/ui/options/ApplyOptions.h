#pragma once

#include "system/GeneralOptionsApply.h"
#include "system/TimedCheck.h"
#include "ui/options/OptionsValues.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tessival::ui {

// What the apply step needs from the main window: the timed check's timer (the window re-arms
// its platform timer from it afterwards), the clock, the start-up entry, a message box, and the
// data folder whose database keeps the Trust page's options (empty: none to keep them in).
struct OptionsApplyContext {
    TimedCheckTimer& timer;
    std::function<TimedCheckTime()> now = TimedCheckNow;
    RunAtStartupWriter writeRunAtStartup;
    std::function<void(const std::string& text)> showMessage;
    std::filesystem::path home;
};

// Puts what the options dialog returned into the places the options live, group by group
// (download, check, scan, general), each with its own accept rules.
void ApplyOptions(AppState& state, const OptionsValues& edited, OptionsApplyContext& context);

} // namespace tessival::ui
