/*
 * Builds the main window's menu bar and toolbar out of the command actions: each item or button is
 * the action that actions.Action returns for its id. Undo and Redo come from the undo stack
 * instead, which keeps their text and enabled state in step with the stack. Once the menus exist,
 * mnemonics are assigned to each top-level menu, and again each time it is about to show. F10 is
 * bound to activate the bar's first menu.
 */
#include "ui/MainMenus.h"

#include "ui/CommandActions.h"
#include "ui/widgets/CommandIds.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Mnemonics.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QToolBar>
#include <QUndoStack>

namespace tessival::ui {

void BuildMenuBar(QMainWindow& window, const CommandActions& actions, QUndoStack& undo)
{
    QMenuBar* bar = window.menuBar();
    // addAction with an existing QAction does not take ownership of it, so one action can sit in a
    // menu and on the toolbar at once.
    const auto add = [&actions](QMenu* menu, int id) { menu->addAction(actions.Action(id)); };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    add(file, cmd::kOpen);
    add(file, cmd::kSave);
    file->addSeparator();
    add(file, cmd::kImport);
    file->addSeparator();
    add(file, cmd::kExit);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    // createUndoAction parents the action to the Edit menu. The object names give each action a
    // fixed name to be found by, and the standard key sequences follow the platform's own keys.
    QAction* undoAction = undo.createUndoAction(edit, QStringLiteral("&Undo"));
    undoAction->setShortcut(QKeySequence::Undo);
    undoAction->setObjectName(QStringLiteral("undo"));
    undoAction->setIcon(Icon(IconId::Undo));
    QAction* redoAction = undo.createRedoAction(edit, QStringLiteral("&Redo"));
    redoAction->setShortcut(QKeySequence::Redo);
    redoAction->setObjectName(QStringLiteral("redo"));
    redoAction->setIcon(Icon(IconId::Redo));
    edit->addAction(undoAction);
    edit->addAction(redoAction);
    edit->addSeparator();
    for (int id : {cmd::kAddProxy, cmd::kEditProxy, cmd::kDeleteProxy, cmd::kCopyProxy})
        add(edit, id);
    edit->addSeparator();
    add(edit, cmd::kDeleteAllProxies);
    add(edit, cmd::kDeleteNotWorking);

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    add(view, cmd::kToggleToolBar);
    add(view, cmd::kToggleStatusBar);
    view->addSeparator();
    add(view, cmd::kToggleDownloadBar);
    add(view, cmd::kToggleScanBar);
    add(view, cmd::kToggleWorkspaceBar);

    QMenu* check = bar->addMenu(QStringLiteral("&Check"));
    add(check, cmd::kCheckAll);
    check->addSeparator();
    add(check, cmd::kCheckWorking);
    add(check, cmd::kCheckNotWorking);
    add(check, cmd::kCheckSelected);

    QMenu* tool = bar->addMenu(QStringLiteral("&Tool"));
    add(tool, cmd::kSetBrowserProxy);
    add(tool, cmd::kRemoveBrowserProxy);
    tool->addSeparator();
    QMenu* scan = tool->addMenu(Icon(IconId::Scan), QStringLiteral("&Scan Proxy Servers"));
    add(scan, cmd::kAddScanTask);
    add(scan, cmd::kEditScanTask);
    add(scan, cmd::kDeleteScanTask);
    scan->addSeparator();
    add(scan, cmd::kScanProxies);
    QMenu* download =
        tool->addMenu(Icon(IconId::Download), QStringLiteral("&Download Proxy Servers"));
    add(download, cmd::kAddWebResource);
    add(download, cmd::kEditWebResource);
    add(download, cmd::kDeleteWebResource);
    download->addSeparator();
    add(download, cmd::kDownloadProxies);
    add(tool, cmd::kAddWellKnownSources);
    add(tool, cmd::kServeWorkingProxies);
    add(tool, cmd::kUseAsDesktopProxy);
    tool->addSeparator();
    add(tool, cmd::kOptions);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    add(help, cmd::kHelp);
    help->addSeparator();
    add(help, cmd::kHomePage);
    help->addSeparator();
    add(help, cmd::kAbout);

    // Every action placed on the bar above came from addMenu, so each of those carries a menu.
    for (QAction* top : bar->actions()) {
        QMenu* menu = top->menu();
        AssignMnemonics(*menu);
        // Items added later (the export entry, a run's own) get theirs when the menu opens.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { AssignMnemonics(*menu); });
    }
    // The desktop's key for the menu bar: it opens the first menu, arrows go on from there.
    auto* toMenuBar = new QShortcut(QKeySequence(Qt::Key_F10), &window);
    // The shortcut is parented to the window, which deletes it. With the bar as context object,
    // the connection ends when the bar goes, and an empty bar has nothing to activate.
    QObject::connect(toMenuBar, &QShortcut::activated, bar, [bar] {
        if (!bar->actions().isEmpty())
            bar->setActiveAction(bar->actions().constFirst());
    });
}

QToolBar* CreateToolBar(QMainWindow& window, const CommandActions& actions)
{
    QToolBar* toolBar = window.addToolBar(QStringLiteral("Toolbar"));
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    // Each inner list is one group of buttons.
    const std::initializer_list<int> groups[] = {
        {cmd::kOpen, cmd::kSave},
        {cmd::kAddProxy, cmd::kEditProxy, cmd::kDeleteProxy, cmd::kCopyProxy,
         cmd::kSetBrowserProxy},
        {cmd::kCheckAll, cmd::kDownloadProxies, cmd::kScanProxies},
        {cmd::kOptions},
        {cmd::kHomePage, cmd::kHelp},
    };
    for (const auto& group : groups) {
        // Comparing addresses picks out the first group, so separators go only between groups,
        // never before the first.
        if (&group != &groups[0])
            toolBar->addSeparator();
        for (int id : group)
            toolBar->addAction(actions.Action(id));
    }
    return toolBar;
}

} // namespace tessival::ui
