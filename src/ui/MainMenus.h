#pragma once

class QMainWindow;
class QToolBar;
class QUndoStack;

namespace tessival::ui {

class CommandActions;

// The main window's menu bar: File, Edit (with the undo stack's Undo and Redo), View, Check,
// Tool (with its scan and download submenus) and Help, in that order, each item one of
// `actions`. Every item has a mnemonic, those added later too; F10 opens the first menu.
void BuildMenuBar(QMainWindow& window, const CommandActions& actions, QUndoStack& undo);

// The toolbar at the top of `window`: file, proxy, run, options and help buttons in groups.
QToolBar* CreateToolBar(QMainWindow& window, const CommandActions& actions);

} // namespace tessival::ui
