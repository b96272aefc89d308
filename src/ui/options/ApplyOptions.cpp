/*
 * Moves the option groups between the live AppState and the options dialog's values:
 * CollectOptions copies them out, ApplyOptions writes the edited ones back group by group.
 */
#include "ui/options/ApplyOptions.h"

#include "core/AppState.h"
#include "system/SystemMessages.h"

namespace tessival::ui {

OptionsValues CollectOptions(const AppState& state)
{
    // The database's options are filled by whoever can open it.
    OptionsValues values;
    values.general = state.general;
    values.check = state.doc.GetCheckOptions();
    values.checkResources = state.checkResources;
    values.download = state.webResources.GetDownloadOptions();
    values.scan = state.scanTasks.GetScanOptions();
    return values;
}

void ApplyOptions(AppState& state, const OptionsValues& edited, OptionsApplyContext& context)
{
    state.webResources.SetDownloadOptions(edited.download);

    // The check options and resources are taken together, and only when CheckGroupApplies accepts
    // the edited resources; otherwise both stay as they were.
    if (CheckGroupApplies(edited.checkResources)) {
        state.checkResources = edited.checkResources;
        state.doc.SetCheckOptions(edited.check, DeriveActiveCheckSet(state.checkResources));
    }

    state.scanTasks.SetScanOptions(edited.scan);

    // A message appears only when the general options could not be applied and a showMessage
    // callback was given.
    if (!ApplyGeneralOptions(state.general, edited.general, context.timer, context.now(),
                             context.writeRunAtStartup) &&
        context.showMessage)
        context.showMessage(std::string(kRunAtStartupError));
}

} // namespace tessival::ui
