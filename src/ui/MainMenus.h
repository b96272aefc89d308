#pragma once

class QMainWindow;
class QToolBar;

namespace tessival::ui {

class CommandActions;

// The main window's menu bar: File, Edit, View, Check, Tool (with its scan and download
// submenus) and Help, in that order, each item one of `actions`.
void BuildMenuBar(QMainWindow& window, const CommandActions& actions);

// The toolbar at the top of `window`: file, proxy, run, options and help buttons in groups.
QToolBar* CreateToolBar(QMainWindow& window, const CommandActions& actions);

} // namespace tessival::ui
