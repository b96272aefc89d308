#pragma once

#include "ui/options/ApplyOptions.h"

class QWidget;

namespace tessival::ui {

// The "&Options..." command: fills the dialog from `state`, shows it, and on OK applies it.
// Returns whether OK was pressed.
bool RunOptionsDialog(QWidget* parent, AppState& state, OptionsApplyContext& context);

} // namespace tessival::ui
