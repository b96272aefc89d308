#pragma once

class QMainWindow;

namespace tessival::ui {

// The list is what the window is for: whenever the window's size changes (a small screen, a
// large scale factor, a window made smaller), docks below or above the list keep at most a
// quarter of its height and docks beside it a quarter of its width. Docks are only ever made
// smaller, so a size the user chose within that share stays.
void MakeDocksYield(QMainWindow& window);

} // namespace tessival::ui
