#pragma once

class QMainWindow;
class QWidget;

namespace tessival::ui {

class CCoolBar;

struct DockBars {
    CCoolBar* workspace;
    CCoolBar* download;
    CCoolBar* scan;
};

// The workspace bar on the left and the download and scan bars below the list, the scan bar
// hidden; each holds an empty list until InstallBarControl hands over the real one.
DockBars CreateDockBars(QMainWindow& window);

// Puts `control` into `bar` and deletes the control it held.
void InstallBarControl(CCoolBar& bar, QWidget* control);

} // namespace tessival::ui
