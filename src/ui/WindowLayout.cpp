/*
 * Restores and saves a main window's geometry, docking layout and status-bar visibility in the
 * application's QSettings. The placement record itself is read and written through
 * ReadWindowPlacement and WriteWindowPlacement. PlacementOf takes a stored record and overwrites
 * only its show command, flag and normal rectangle from the live window; SaveWindowLayout then
 * writes that record beside the docking layout. ShowMaximizedEverywhere maximises the window, then
 * after a delay fills the screen's available area itself if the window is still far smaller.
 */
#include "ui/WindowLayout.h"

#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

namespace tessival::ui {

namespace {

constexpr const char* kBarStateGroup = "Bar State";
// Long enough for a window manager to have answered the maximise request.
constexpr int kWindowManagerAnswerMs = 400;

} // namespace

WindowPlacement RestoreWindowLayout(QMainWindow& window)
{
    QSettings settings{QLatin1String(kSettingsOrganization), QLatin1String(kSettingsApplication)};
    const WindowPlacement placement = ReadWindowPlacement(settings);
    // Stored right and bottom edges are exclusive, so the size is right minus left. The defaults
    // 111, 50, 730, 500 give a 619 by 450 window at (111, 50).
    window.setGeometry(placement.normalLeft, placement.normalTop,
                       placement.normalRight - placement.normalLeft,
                       placement.normalBottom - placement.normalTop);

    settings.beginGroup(QLatin1String(kBarStateGroup));
    const QByteArray layout = settings.value(QStringLiteral("Layout")).toByteArray();
    // An empty value means no layout was saved; restoreState is skipped and the window keeps its
    // default docks.
    if (!layout.isEmpty())
        window.restoreState(layout);
    // Applied only when a value was saved, so without one the status bar stays as constructed.
    if (settings.contains(QStringLiteral("StatusBarVisible")))
        window.statusBar()->setVisible(settings.value(QStringLiteral("StatusBarVisible")).toBool());
    settings.endGroup();
    return placement;
}

void SaveWindowLayout(const QMainWindow& window, const WindowPlacement& placement)
{
    QSettings settings{QLatin1String(kSettingsOrganization), QLatin1String(kSettingsApplication)};
    WriteWindowPlacement(settings, placement);
    settings.beginGroup(QLatin1String(kBarStateGroup));
    settings.setValue(QStringLiteral("Layout"), window.saveState());
    // isHidden rather than isVisible, so a window that is not shown yet still saves the bar's own
    // setting.
    settings.setValue(QStringLiteral("StatusBarVisible"), !window.statusBar()->isHidden());
    settings.endGroup();
    settings.sync();
}

WindowPlacement PlacementOf(const QMainWindow& window, WindowPlacement stored)
{
    WindowPlacement placement = stored;
    const bool maximized = window.windowState().testFlag(Qt::WindowMaximized);
    placement.showCmd = maximized ? kShowMaximized : kShowNormal;
    // Flag 2 goes with maximised and 0 otherwise, matching the maximised defaults that carry flag
    // 2.
    placement.flag = maximized ? 2 : 0;
    const QRect normal =
        maximized || window.isMinimized() ? window.normalGeometry() : window.geometry();
    const QRect rect = normal.isValid() ? normal : window.geometry();
    placement.normalLeft = rect.left();
    placement.normalTop = rect.top();
    // Right is stored exclusive: a 619 pixel wide window at x 111 gives 730.
    placement.normalRight = rect.left() + rect.width();
    placement.normalBottom = rect.top() + rect.height();
    return placement;
}

void ShowMaximizedEverywhere(QMainWindow& window)
{
    window.showMaximized();
    // The QPointer turns the lambda into a no-op if the window is gone. The window as context
    // object also drops the timer when the window is destroyed.
    QTimer::singleShot(kWindowManagerAnswerMs, &window, [target = QPointer<QMainWindow>(&window)] {
        // Nothing is done if, in the meantime, the window was hidden, was unmaximised or has no
        // screen.
        if (!target || !target->isVisible() || !target->isMaximized() || !target->screen())
            return;
        const QRect available = target->screen()->availableGeometry();
        const QSize shown = target->frameGeometry().size();
        // Less than 90% of the available area in either direction counts as not maximised. On a
        // 1920 by 1040 area, a frame under 1728 wide or under 936 high is given the full area.
        if (shown.width() < available.width() * 9 / 10 ||
            shown.height() < available.height() * 9 / 10)
            target->setGeometry(available);
    });
}

} // namespace tessival::ui
