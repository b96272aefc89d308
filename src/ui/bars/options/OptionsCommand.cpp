#include "ui/bars/options/OptionsCommand.h"

#include "ui/UiHooks.h"
#include "ui/bars/QtText.h"
#include "ui/bars/options/OptionsDialog.h"

namespace tessival::ui {

bool RunOptionsDialog(QWidget* parent, AppState& state, OptionsApplyContext& context)
{
    OptionsDialog dialog(CollectOptions(state), parent);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    if (!context.showMessage)
        context.showMessage = [parent](const std::string& text) { ShowMessage(parent, ToQ(text)); };
    ApplyOptions(state, dialog.Result(), context);
    return true;
}

} // namespace tessival::ui
