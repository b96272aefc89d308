// The workspace tree on a temporary folder: what it lists, its commands and its menu rules.
#include "ui/bars/WorkspaceTree.h"

#include "core/AppState.h"
#include "support/TempDir.h"
#include "ui/bars/BarCommands.h"
#include "ui/widgets/UiHooks.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <filesystem>

using namespace tessival;
using namespace tessival::ui;
namespace fs = std::filesystem;

namespace {

// One proxy, one web resource, one scan task.
constexpr const char* kWorkspace = "1\r\n0 4 HTTP 167772161 8080 0 0 0 5 0\r\n"
                                   "1\r\n0 9 http://w/ 0\r\n"
                                   "1\r\n4 HTTP 8 10.0.0.1 8 10.0.0.2 2 80 0\r\n";

// "name(icon)" of every child, children in brackets.
QString Describe(const QTreeWidgetItem* item)
{
    QString text = item->text(0) + "(" + item->data(0, WorkspaceTree::IconRole).toString() + ")";
    if (item->childCount() == 0)
        return text;
    QStringList children;
    for (int i = 0; i < item->childCount(); ++i)
        children << Describe(item->child(i));
    return text + "[" + children.join(' ') + "]";
}

QString Describe(const QTreeWidget& tree)
{
    QStringList top;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        top << Describe(tree.topLevelItem(i));
    return top.join(' ');
}

QTreeWidgetItem* Find(const QTreeWidget& tree, const QString& name)
{
    const auto found = tree.findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.constFirst();
}

QMenu* VisibleMenu(const QWidget& owner)
{
    for (QMenu* menu : owner.findChildren<QMenu*>())
        if (menu->isVisible())
            return menu;
    return nullptr;
}

} // namespace

class WorkspaceTreeTest : public QObject {
    Q_OBJECT

private slots:
    void listsFoldersAndListFilesWithTheirIcons();
    void reloadReplacesAndAppendExtendsTheLists();
    void deleteRemovesWholeFoldersAndReportsFailure();
    void menuOpensOnItemsOnlyAndListsItsCommands();
};

void WorkspaceTreeTest::listsFoldersAndListFilesWithTheirIcons()
{
    test::TempDir dir;
    dir.Write("b.PLS", "0\r\n");
    dir.Write("notes.txt", "x");
    dir.Write("pls", "0\r\n");
    dir.Write("a.tvw", "");
    dir.Write("c.pdw", "");
    dir.Write("d.psc", "");
    fs::create_directories(dir / "Zeta" / "deep");
    fs::create_directories(dir / "alpha");
    dir.Write("Zeta/deep/x.psc", "");
    dir.Write("Zeta/readme", "");
    fs::create_directory_symlink(dir.Path(), dir / "loop");

    AppState state;
    WorkspaceTree tree(state, dir.Path());
    // Folders first, each group by name without regard to case; a link to a folder is listed
    // but not followed; other files are left out.
    QCOMPARE(Describe(tree), QStringLiteral("alpha(0) loop(0) Zeta(0)[deep(0)[x.psc(4)]] a.tvw(1) "
                                            "b.PLS(2) c.pdw(3) d.psc(4) pls(2)"));
    QVERIFY(tree.topLevelItem(0)->isExpanded());
    QCOMPARE(WorkspaceTree::ItemPath(Find(tree, "x.psc")), dir / "Zeta" / "deep" / "x.psc");

    // Refresh follows the disk; nothing else does.
    dir.Write("new.pls", "0\r\n");
    QVERIFY(!Find(tree, "new.pls"));
    QVERIFY(tree.OnCommand(cmd::kRefreshTessivalFiles));
    QVERIFY(Find(tree, "new.pls"));
}

void WorkspaceTreeTest::reloadReplacesAndAppendExtendsTheLists()
{
    test::TempDir dir;
    dir.Write("all.tvw", kWorkspace);
    dir.Write("pls", "1\r\n0 4 HTTP 167772162 8080 0 0 0 5 0\r\n");
    fs::create_directory(dir / "folder.pls");
    AppState state;
    QVERIFY(!state.webResources.Add({"", "http://other/", ""}));
    WorkspaceTree tree(state, dir.Path());

    // Double click appends, so the web resource already listed stays.
    QTreeWidgetItem* workspace = Find(tree, "all.tvw");
    QVERIFY(workspace);
    emit tree.itemDoubleClicked(workspace, 0);
    QCOMPARE(state.doc.Store().Count(), 1u);
    QCOMPARE(state.webResources.Count(), 2u);
    QCOMPARE(state.scanTasks.Count(), 1u);

    // Appending again adds the scan task again (no duplicate test) but no proxy.
    tree.setCurrentItem(workspace);
    QVERIFY(tree.OnCommand(cmd::kAppendTessivalFile));
    QCOMPARE(state.doc.Store().Count(), 1u);
    QCOMPARE(state.scanTasks.Count(), 2u);

    // Reload replaces all three.
    QVERIFY(tree.OnCommand(cmd::kReloadTessivalFile));
    QCOMPARE(state.webResources.Count(), 1u);
    QCOMPARE(state.scanTasks.Count(), 1u);

    // A dotless "pls" is listed, but no block is read from it; nor from a folder.
    tree.setCurrentItem(Find(tree, "pls"));
    QVERIFY(tree.OnCommand(cmd::kReloadTessivalFile));
    QCOMPARE(state.doc.Store().Count(), 1u);
    tree.setCurrentItem(Find(tree, "folder.pls"));
    QVERIFY(tree.OnCommand(cmd::kAppendTessivalFile));
    QVERIFY(tree.OnCommand(cmd::kReloadTessivalFile));
    QCOMPARE(state.doc.Store().Count(), 1u);

    // A file gone since the tree was filled: nothing, no message.
    QStringList messages;
    ScopedUiTestHooks hooks({[&](const QString& text) { messages << text; }, {}, {}, {}, {}});
    tree.setCurrentItem(Find(tree, "all.tvw"));
    fs::remove(dir / "all.tvw");
    QVERIFY(tree.OnCommand(cmd::kReloadTessivalFile));
    QCOMPARE(state.scanTasks.Count(), 1u);
    QVERIFY(messages.isEmpty());
}

void WorkspaceTreeTest::deleteRemovesWholeFoldersAndReportsFailure()
{
    test::TempDir dir;
    fs::create_directories(dir / "old" / "inner");
    dir.Write("old/inner/a.pls", "0\r\n");
    dir.Write("keep.pls", "0\r\n");
    AppState state;
    WorkspaceTree tree(state, dir.Path());
    QStringList messages;
    ScopedUiTestHooks hooks({[&](const QString& text) { messages << text; }, {}, {}, {}, {}});

    tree.setCurrentItem(Find(tree, "old"));
    QVERIFY(tree.OnCommand(cmd::kDeleteTessivalFile));
    QVERIFY(!fs::exists(dir / "old"));
    QVERIFY(!Find(tree, "old"));
    QVERIFY(messages.isEmpty());

    // A removal that fails says so, and the tree is rebuilt from the disk all the same.
    tree.SetRemover([](const fs::path&) { return false; });
    dir.Write("late.pls", "0\r\n");
    tree.setCurrentItem(Find(tree, "keep.pls"));
    QVERIFY(tree.OnCommand(cmd::kDeleteTessivalFile));
    QCOMPARE(messages, QStringList{"Delete File Error!"});
    QVERIFY(Find(tree, "keep.pls"));
    QVERIFY(Find(tree, "late.pls"));
}

void WorkspaceTreeTest::menuOpensOnItemsOnlyAndListsItsCommands()
{
    test::TempDir dir;
    dir.Write("a.pls", "0\r\n");
    dir.Write("b.pls", "0\r\n");
    AppState state;
    WorkspaceTree tree(state, dir.Path());
    tree.resize(300, 300);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));

    QMenu* menu = tree.CreateContextMenu();
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-")
                                        : QString(action->text()).remove(QLatin1Char('&')));
    QCOMPARE(menu->title(), QStringLiteral("WorkSpace"));
    QCOMPARE(texts, (QStringList{"Reload Tessival File", "Append Tessival File",
                                 "Delete Tessival File", "-", "Refresh Tessival Files"}));
    QVERIFY(menu->actions().at(1)->icon().isNull());
    QVERIFY(!menu->actions().at(0)->icon().isNull());
    delete menu;

    // Keyboard with nothing selected: no menu.
    QVERIFY(!tree.KeyboardMenuPosition());
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QCoreApplication::sendEvent(&tree, &key);
    QVERIFY(!VisibleMenu(tree));

    // Right click on blank space below the items: nothing.
    const QPoint blank(5, tree.viewport()->height() - 5);
    QContextMenuEvent beside(QContextMenuEvent::Mouse, blank, tree.viewport()->mapToGlobal(blank));
    QCoreApplication::sendEvent(tree.viewport(), &beside);
    QVERIFY(!VisibleMenu(tree));

    // Right click on an item's label selects it and opens the menu there.
    QTreeWidgetItem* second = Find(tree, "b.pls");
    const QPoint onLabel = tree.visualItemRect(second).topLeft() + QPoint(24, 4);
    QContextMenuEvent onItem(QContextMenuEvent::Mouse, onLabel,
                             tree.viewport()->mapToGlobal(onLabel));
    QCoreApplication::sendEvent(tree.viewport(), &onItem);
    QCOMPARE(tree.currentItem(), second);
    QTRY_VERIFY_WITH_TIMEOUT(VisibleMenu(tree), 2000);
    VisibleMenu(tree)->close();

    // Keyboard with an item selected: 30 right of and 5 below the label's corner.
    const QRect cell = tree.visualItemRect(second);
    QCOMPARE(
        *tree.KeyboardMenuPosition(),
        tree.viewport()->mapToGlobal(cell.topLeft() + QPoint(tree.iconSize().width() + 4 + 30, 5)));
}

QTEST_MAIN(WorkspaceTreeTest)
#include "WorkspaceTreeTest.moc"
