#pragma once

#include <QString>

class QWidget;

namespace tessival::ui {

// The Help menu's commands. The help page lives beside the executable in a build and in the
// documentation folder once installed.
// Opens the help page with the desktop's handler; where there is none, or no page, a message
// says where the help is.
void ShowHelp(QWidget* parent);
// Beside the executable (a build), else in the installed documentation; empty when neither.
QString HelpFilePath();
void ShowHomePage();
void ShowAbout(QWidget* parent);

} // namespace tessival::ui
