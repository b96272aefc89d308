#pragma once

#include <QIcon>

namespace tessival::ui {

// Small pictures drawn in code, so the program ships no image of anyone else's.
enum class WorkspaceIcon { Folder, Workspace, ProxyList, WebResources, ScanTasks };
QIcon DrawWorkspaceIcon(WorkspaceIcon which);

// The options dialog's page list: General, Check, Download, Scan (32 by 32).
QIcon DrawOptionsPageIcon(int page);

} // namespace tessival::ui
