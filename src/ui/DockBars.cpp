/*
 * Creates the main window's three dock bars: the workspace bar docked on the left, and the
 * download and scan bars docked at the bottom with the scan bar hidden. Each bar starts with an
 * empty placeholder list named "barList". InstallBarControl later swaps that placeholder for the
 * real control and deletes it. A visibility handler evens out the widths of the download and scan
 * bars when the scan bar appears beside a visible download bar in the same area.
 */
#include "ui/DockBars.h"

#include "ui/CCoolBar.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QTableView>
#include <QTreeView>

namespace tessival::ui {

namespace {

// `tree` chooses a QTreeView placeholder; otherwise a QTableView is used.
QWidget* MakePlaceholder(QWidget* parent, bool tree)
{
    QAbstractItemView* view = tree ? static_cast<QAbstractItemView*>(new QTreeView(parent))
                                   : static_cast<QAbstractItemView*>(new QTableView(parent));
    view->setObjectName(QStringLiteral("barList"));
    view->setFrameShadow(QFrame::Sunken);
    return view;
}

} // namespace

DockBars CreateDockBars(QMainWindow& window)
{
    DockBars bars{
        new CCoolBar(QStringLiteral("Workspace"), QStringLiteral("workspaceBar"), QSize(218, 138),
                     &window),
        new CCoolBar(QStringLiteral("Download Proxy Servers"), QStringLiteral("downloadBar"),
                     QSize(100, 158), &window),
        new CCoolBar(QStringLiteral("Scan Proxy Servers"), QStringLiteral("scanBar"),
                     QSize(100, 158), &window),
    };
    bars.workspace->setWidget(MakePlaceholder(bars.workspace, true));
    bars.download->setWidget(MakePlaceholder(bars.download, false));
    bars.scan->setWidget(MakePlaceholder(bars.scan, false));

    window.addDockWidget(Qt::LeftDockWidgetArea, bars.workspace);
    window.addDockWidget(Qt::BottomDockWidgetArea, bars.download);
    window.addDockWidget(Qt::BottomDockWidgetArea, bars.scan);
    // Sizes are set only after the bars have been added to the window's dock areas: 218 px wide
    // for the workspace bar and 158 px tall for each bottom bar.
    window.resizeDocks({bars.workspace}, {218}, Qt::Horizontal);
    window.resizeDocks({bars.download, bars.scan}, {158, 158}, Qt::Vertical);
    // The scan bar is hidden only after being added, so it already has a place in the bottom area
    // when it is shown later.
    bars.scan->hide();

    // Shown beside the download bar, Qt gives the scan bar only what is left of the row, too
    // narrow for its columns: the two share the row evenly then.
    QObject::connect(bars.scan, &QDockWidget::visibilityChanged, &window,
                     [&window, download = bars.download, scan = bars.scan](bool visible) {
                         // Nothing changes when the bar is being hidden, either bar floats, the
                         // download bar is hidden, the two sit in different areas, or the scan bar
                         // already takes a third of the window. For example, with a window 900
                         // wide and a scan bar 300 wide, 300*3 >= 900, so the handler returns.
                         if (!visible || scan->isFloating() || download->isFloating() ||
                             !download->isVisible() ||
                             window.dockWidgetArea(scan) != window.dockWidgetArea(download) ||
                             scan->width() * 3 >= window.width())
                             return;
                         // For example, a download bar 700 wide and a scan bar 100 wide both
                         // become 400 wide.
                         const int half = (download->width() + scan->width()) / 2;
                         window.resizeDocks({download, scan}, {half, half}, Qt::Horizontal);
                     });
    return bars;
}

void InstallBarControl(CCoolBar& bar, QWidget* control)
{
    // The new control is set before the old one is deleted, so the bar never points at a deleted
    // widget. Deleting a null old widget does nothing.
    QWidget* old = bar.widget();
    bar.setWidget(control);
    delete old;
}

} // namespace tessival::ui
