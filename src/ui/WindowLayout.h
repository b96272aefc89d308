#pragma once

#include "ui/WindowPlacement.h"

class QMainWindow;

namespace tessival::ui {

// Reads the stored placement and gives `window` its normal rectangle, its docking layout and
// its status bar's visibility; returns the placement as read.
WindowPlacement RestoreWindowLayout(QMainWindow& window);

// Writes `placement`, the docking layout and the status bar's visibility.
void SaveWindowLayout(const QMainWindow& window, const WindowPlacement& placement);

// `stored` with the show command and normal rectangle `window` has now. A window hidden in the
// tray keeps the state it had before it was minimised, so that the next start shows it again.
WindowPlacement PlacementOf(const QMainWindow& window, WindowPlacement stored);

// Maximises `window`. A display without a window manager (a bare Xvfb) ignores the request and
// would leave the window at its small normal size in a corner; there the window is given the
// screen's available area itself, shortly after it is shown.
void ShowMaximizedEverywhere(QMainWindow& window);

} // namespace tessival::ui
