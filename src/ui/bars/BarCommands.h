#pragma once

#include "ui/widgets/CommandIds.h"

namespace tessival::ui::cmd {

// The bars' own commands beside those the main menu forwards to them.
inline constexpr int kListSaveWebResources = 32779;
inline constexpr int kListReloadWebResources = 32777;
inline constexpr int kListAppendWebResources = 32778;
inline constexpr int kListSaveScanTasks = 32783;
inline constexpr int kListReloadScanTasks = 32784;
inline constexpr int kListAppendScanTasks = 32785;

// The workspace tree's context menu.
inline constexpr int kReloadTessivalFile = 32772;
inline constexpr int kAppendTessivalFile = 32796;
inline constexpr int kDeleteTessivalFile = 32797;
inline constexpr int kRefreshTessivalFiles = 32822;

} // namespace tessival::ui::cmd
