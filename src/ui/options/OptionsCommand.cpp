/*
 * Runs the options dialog for the menu command. It gathers the options in force, adds the groups
 * kept in the data folder's database when one opens, shows the dialog and, on OK, applies the
 * result and saves back each database group that changed. The store stays open for the whole call,
 * so the database read before the dialog is the one written after it.
 */
#include "ui/options/OptionsCommand.h"

#include "store/OpenStore.h"
#include "ui/options/OptionsDialog.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/UiHooks.h"

namespace tessival::ui {

bool RunOptionsDialog(QWidget* parent, AppState& state, OptionsApplyContext& context)
{
    OptionsValues current = CollectOptions(state);
    std::unique_ptr<StoreDatabase> store;
    // Without a data folder no database is opened and the note says why; the database groups then
    // stay as CollectOptions left them.
    if (context.home.empty())
        current.trustNote = "no data folder holds a database";
    else
        store = OpenStore(context.home, current.trustNote);
    if (store) {
        current.trust = LoadTrustOptions(*store);
        current.history = LoadHistoryOptions(*store);
        current.serve = serve::LoadServeOptions(*store);
        current.refresh = LoadRefreshOptions(*store);
    }

    OptionsDialog dialog(current, parent);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    // A caller that gave no way to show messages gets one that shows them over `parent`.
    if (!context.showMessage)
        context.showMessage = [parent](const std::string& text) { ShowMessage(parent, ToQ(text)); };
    ApplyOptions(state, dialog.Result(), context);
    const auto& edited = dialog.Result().trust;
    // A group is saved only when the database is open, the dialog holds that group and it differs
    // from what was loaded; a failed save names the database file, and the options already applied
    // stay applied.
    if (store && edited && edited != current.trust && !SaveTrustOptions(*store, *edited))
        context.showMessage("The Trust options could not be saved in " + store->Path().string());
    const auto& history = dialog.Result().history;
    if (store && history && history != current.history && !SaveHistoryOptions(*store, *history))
        context.showMessage("The history options could not be saved in " + store->Path().string());
    const auto& serving = dialog.Result().serve;
    if (store && serving && serving != current.serve && !serve::SaveServeOptions(*store, *serving))
        context.showMessage("The Serve options could not be saved in " + store->Path().string());
    const auto& refresh = dialog.Result().refresh;
    if (store && refresh && refresh != current.refresh && !SaveRefreshOptions(*store, *refresh))
        context.showMessage("The refresh options could not be saved in " + store->Path().string());
    return true;
}

} // namespace tessival::ui
