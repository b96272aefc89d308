#pragma once

#include <QIcon>

namespace tessival::ui {

enum class IconId {
    Open,
    Save,
    Add,
    Edit,
    Delete,
    Copy,
    SetBrowserProxy,
    RemoveBrowserProxy,
    Check,
    Download,
    Scan,
    Options,
    HomePage,
    Help,
    About,
    OpenWindow,
    Import,
    Exit,
    Undo,
    Redo,
    Refresh,
    Stop,
    Application,
    ThreadNode,
    ThreadLine,
    InfoLine,
};

// The one place icons come from: the desktop theme's icon where it has one, else the icon
// bundled with the program.
QIcon Icon(IconId id);

} // namespace tessival::ui
