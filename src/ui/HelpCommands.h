#pragma once

class QWidget;

namespace tessival::ui {

// The Help menu's commands. The help page lives beside the executable; without it Help does
// nothing.
void ShowHelp();
void ShowHomePage();
void ShowAbout(QWidget* parent);

} // namespace tessival::ui
