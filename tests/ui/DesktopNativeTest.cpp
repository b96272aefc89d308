/*
 * Drives the whole desktop program through its Qt widgets. For each test slot, init starts a fresh
 * fixture and installs UI hooks that swallow messages, reject dialogs and record every question
 * asked. The tests check menus, toolbars, headers and option pages for wording, mnemonics, icons
 * and layout. They send keys to check shortcuts and menu-bar focus, and they run delete commands
 * to confirm that undo restores entries in their places. The helpers gather menu texts recursively
 * and find mnemonics that are missing or repeated.
 */
#include "DesktopFixture.h"
#include "UiTestSupport.h"
#include "core/AppState.h"
#include "core/WebResourceList.h"
#include "system/TrayMenu.h"
#include "ui/CCoolBar.h"
#include "ui/CMainFrame.h"
#include "ui/CTessivalApp.h"
#include "ui/CTessivalView.h"
#include "ui/ProxyListModel.h"
#include "ui/TrayIcon.h"
#include "ui/WindowPlacement.h"
#include "ui/bars/DownloadList.h"
#include "ui/bars/ScanList.h"
#include "ui/bars/WorkspaceTree.h"
#include "ui/options/OptionsCheckPage.h"
#include "ui/options/OptionsDialog.h"
#include "ui/options/OptionsDownloadPage.h"
#include "ui/options/OptionsGeneralPage.h"
#include "ui/options/OptionsScanPage.h"
#include "ui/options/OptionsServePage.h"
#include "ui/options/OptionsTrustPage.h"
#include "ui/options/OptionsValues.h"
#include "ui/widgets/ColumnMenu.h"
#include "ui/widgets/CommandIds.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/StatusNote.h"
#include "ui/widgets/UiHooks.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>

using namespace tessival;
using namespace tessival::ui;
using tessival::test::MakeProxy;

// Registers the vector type so QTest data columns and QFETCH can carry lists of address strings.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Every text a menu shows or says on hover, its submenus' too, as "menu > item".
void CollectMenuTexts(const QMenu& menu, QStringList& texts)
{
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        // The text, status tip and tool tip are all collected, each prefixed with the menu title;
        // an empty tip still adds an entry holding only the title and separator.
        for (const QString& text : {action->text(), action->statusTip(), action->toolTip()})
            texts << menu.title() + QStringLiteral(" > ") + text;
        // Submenus are walked recursively, and their entries carry the submenu's own title.
        if (action->menu())
            CollectMenuTexts(*action->menu(), texts);
    }
}

void CollectHeaderTexts(const QAbstractItemModel& model, QStringList& texts)
{
    for (int column = 0; column < model.columnCount(); ++column)
        texts << model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// Items without a mnemonic, or sharing one with an item before them, as "menu: item".
QStringList MnemonicFaults(const QMenu& menu)
{
    QStringList faults;
    QStringList seen;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator() || action->text().isEmpty())
            continue;
        // QKeySequence::mnemonic gives the Alt sequence for the letter after the ampersand, or an
        // empty sequence when there is none; for example, &File gives Alt+F.
        const QString key = QKeySequence::mnemonic(action->text()).toString();
        // An item with no key, or with a key already used in this menu, is reported. The key is
        // recorded either way, so three items sharing one letter give two faults.
        if (key.isEmpty() || seen.contains(key))
            faults << menu.title() + QStringLiteral(": ") + action->text();
        seen << key;
        // Each submenu is checked by its own call with a fresh seen list, so a key only has to be
        // unique within one menu.
        if (action->menu())
            faults << MnemonicFaults(*action->menu());
    }
    return faults;
}

void SelectRows(QAbstractItemView& view, std::initializer_list<int> rows)
{
    // The selection is cleared first so that only the listed rows end up selected; each row is
    // selected whole through its column 0 index.
    view.clearSelection();
    for (int row : rows)
        view.selectionModel()->select(view.model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QAction* UndoAction(CMainFrame& frame)
{
    // The undo action is found by its object name among the menu bar's children; the result is
    // null if no child has that name.
    return frame.menuBar()->findChild<QAction*>(QStringLiteral("undo"));
}

std::vector<std::string> ProxyAddresses(const AppState& state)
{
    std::vector<std::string> addresses;
    // The store is read through a callback, and the address texts are copied out during it. GetAt
    // returning false ends the loop at the first index past the end.
    state.doc.Store().Read([&](const ProxyList& list) {
        ProxyServer entry;
        for (std::size_t i = 0; list.GetAt(i, entry); ++i)
            addresses.push_back(AddressPortText(entry));
    });
    return addresses;
}

} // namespace

class DesktopNativeTest final : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test slot. The question hook reads answerYes_ when it is called, not when
    // it is installed, so a test can change the answer at any point after init.
    void init()
    {
        desktop_ = std::make_unique<test::DesktopFixture>();
        questions_.clear();
        UiTestHooks hooks;
        hooks.message = [](const QString&) {};
        hooks.dialog = [](QDialog&) { return int(QDialog::Rejected); };
        hooks.question = [this](const QString& text) {
            questions_ << text;
            return answerYes_;
        };
        hooks_ = std::make_unique<ScopedUiTestHooks>(std::move(hooks));
        answerYes_ = true;
    }
    // Tears down in the reverse order of init: the hooks first, then the fixture with its folders.
    void cleanup()
    {
        hooks_.reset();
        desktop_.reset();
    }

    // No text the user reads names a Windows-only thing or keeps the old misspellings.
    void visibleTextsSpeakLinux()
    {
        auto app = desktop_->Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        QStringList texts;
        for (const QAction* top : frame->menuBar()->actions()) {
            texts << top->text();
            CollectMenuTexts(*top->menu(), texts);
        }
        for (QToolBar* bar : frame->findChildren<QToolBar*>()) {
            for (const QAction* action : bar->actions())
                texts << action->text() << action->toolTip() << action->statusTip();
        }
        for (const QHeaderView* header : frame->findChildren<QHeaderView*>()) {
            if (header->orientation() == Qt::Horizontal && header->model())
                CollectHeaderTexts(*header->model(), texts);
        }
        // The context menu is created on demand; the unique_ptr owns it and deletes it when the
        // test ends.
        std::unique_ptr<QMenu> context(frame->View()->CreateContextMenu(frame));
        CollectMenuTexts(*context, texts);

        OptionsValues values = CollectOptions(app->State());
        // Each optional section of the values is filled, so the dialog has values for every page
        // whose text is collected.
        values.trust.emplace();
        values.history.emplace();
        values.serve.emplace();
        values.refresh.emplace();
        OptionsDialog options(values);
        for (const QLabel* label : options.findChildren<QLabel*>())
            texts << label->text();
        for (const QAbstractButton* button : options.findChildren<QAbstractButton*>())
            texts << button->text();
        for (const QGroupBox* box : options.findChildren<QGroupBox*>())
            texts << box->title();
        for (const QComboBox* box : options.findChildren<QComboBox*>()) {
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i);
        }
        for (const QTabWidget* tabs : options.findChildren<QTabWidget*>()) {
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
        }

        // One ticked proxy gives the tray menu a proxy item. The menu is built once with that
        // proxy as the desktop's answer and once with none, so both forms of the desktop line are
        // collected.
        app->State().doc.Store().AddNew(MakeProxy("127.0.0.1", 8877));
        app->State().doc.Store().SetTicked(0, 1);
        for (const auto& proxy :
             {std::optional<std::string>("127.0.0.1:8877"), std::optional<std::string>()}) {
            for (const TrayMenuItem& item : BuildTrayMenu(app->State().doc, proxy))
                texts << QString::fromStdString(item.text);
        }
        QVERIFY(texts.contains(QStringLiteral("<Desktop proxy: 127.0.0.1:8877>")));
        QVERIFY(texts.size() > 100); // the collection reached every part

        const QRegularExpression windowsWords(QStringLiteral(
            R"(\bIE\b|Internet Explorer|Proxys|Computer Startup|AppWizard|--|Check Thread\b)"));
        QStringList faults;
        for (const QString& text : texts) {
            // Ampersands are removed before matching, so a mnemonic placed inside a word cannot
            // hide it from the pattern.
            if (windowsWords.match(QString(text).remove(QLatin1Char('&'))).hasMatch())
                faults << text;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral(" | "))));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Tessival"));
    }

    // On a desktop whose icon theme has none of them, every icon is the bundled drawing; where a
    // theme is found, the actions ask it by the freedesktop names. The toolbar is the style's.
    void iconsComeFromTheThemeOrTheBundle()
    {
        const QString theme = QIcon::themeName();
        // No theme exists under this name, so only the bundled drawings can supply icons during
        // start-up. The old name is restored straight after start-up.
        QIcon::setThemeName(QStringLiteral("no-such-theme"));
        auto app = desktop_->Start();
        QIcon::setThemeName(theme);
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        QList<QAction*> actions = frame->ToolBar()->actions();
        for (const QAction* top : frame->menuBar()->actions())
            actions << top->menu()->actions();
        QStringList blank;
        int withIcon = 0;
        for (const QAction* action : actions) {
            if (action->isSeparator() || action->icon().isNull())
                continue;
            ++withIcon;
            // An icon that is not null can still render nothing; asking it for a 16-pixel pixmap
            // catches that case.
            if (action->icon().pixmap(16).isNull())
                blank << action->text();
        }
        QVERIFY2(blank.isEmpty(), qPrintable(blank.join(QStringLiteral(", "))));
        // At least 15 actions must carry an icon, so a nearly empty action list cannot pass the
        // check.
        QVERIFY(withIcon >= 15);
        for (const QAction* action : frame->ToolBar()->actions())
            QVERIFY(action->isSeparator() || !action->icon().isNull());
        // The toolbar's icon size must equal the style's own metric in both dimensions.
        const int styleSize = frame->style()->pixelMetric(QStyle::PM_ToolBarIconSize);
        QCOMPARE(frame->ToolBar()->iconSize(), QSize(styleSize, styleSize));

        // Every drawing the program asks for is bundled.
        for (int id = 0; id <= static_cast<int>(IconId::Stop); ++id)
            QVERIFY2(!Icon(static_cast<IconId>(id)).pixmap(16).isNull(),
                     qPrintable(QString::number(id)));
    }

    // Every option page lays its fields out as forms in titled groups.
    void optionPagesAreFormsInGroups()
    {
        AppState state;
        OptionsValues values = CollectOptions(state);
        values.trust.emplace();
        values.history.emplace();
        values.serve.emplace();
        values.refresh.emplace();
        OptionsDialog options(values);
        const std::vector<const QWidget*> pages{options.GeneralPage(),  options.CheckPage(),
                                                options.DownloadPage(), options.ScanPage(),
                                                options.TrustPage(),    options.ServePage()};
        for (const QWidget* page : pages) {
            // Every page needs at least one group, each group's layout must be a QFormLayout, and
            // no grid layout may appear anywhere in the page.
            const QList<QGroupBox*> groups = page->findChildren<QGroupBox*>();
            QVERIFY2(!groups.isEmpty(), page->metaObject()->className());
            for (const QGroupBox* group : groups)
                QVERIFY2(qobject_cast<QFormLayout*>(group->layout()), qPrintable(group->title()));
            QVERIFY2(page->findChildren<QGridLayout*>().isEmpty(), page->metaObject()->className());
        }
    }

    // What earlier versions kept under the wizard's organisation is read once and moved.
    void legacySettingsAreMovedOnce()
    {
        {
            // The inner scope destroys this QSettings object, and so writes its values to storage,
            // before the program starts and reads them.
            QSettings legacy{QLatin1String(kLegacySettingsOrganization),
                             QLatin1String(kSettingsApplication)};
            legacy.setValue(QStringLiteral("Window Placement/NormalPositionLeft"), 123);
            legacy.setValue(QStringLiteral("Hidden Columns/proxyList"), QStringLiteral("7"));
        }
        auto app = desktop_->Start();
        QVERIFY(app);
        QSettings current{QLatin1String(kSettingsOrganization),
                          QLatin1String(kSettingsApplication)};
        QCOMPARE(current.value(QStringLiteral("Hidden Columns/proxyList")).toString(),
                 QStringLiteral("7"));
        // Window placement read from the new location must give the legacy left edge of 123, so
        // the move keeps key names and values.
        QCOMPARE(ReadWindowPlacement(current).normalLeft, 123);
        QSettings legacy{QLatin1String(kLegacySettingsOrganization),
                         QLatin1String(kSettingsApplication)};
        // The legacy store is empty after start-up, so a later start finds nothing to move again.
        QVERIFY(legacy.allKeys().isEmpty());
    }

    void everyMenuItemHasItsOwnMnemonic()
    {
        auto app = desktop_->Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        QStringList faults;
        QStringList titles;
        for (const QAction* top : frame->menuBar()->actions()) {
            titles << top->text();
            faults << MnemonicFaults(*top->menu());
        }
        // The top-level menus must appear in this order, each with its first letter as its
        // mnemonic.
        QCOMPARE(titles, QStringList({"&File", "&Edit", "&View", "&Check", "&Tool", "&Help"}));
        std::unique_ptr<QMenu> view(frame->View()->CreateContextMenu(frame));
        faults << MnemonicFaults(*view);
        auto* downloads = qobject_cast<DownloadList*>(frame->DownloadBar()->widget());
        QVERIFY(downloads);
        std::unique_ptr<QMenu> bar(downloads->CreateContextMenu());
        faults << MnemonicFaults(*bar);
        auto* scans = qobject_cast<ScanList*>(frame->ScanBar()->widget());
        auto* workspace = qobject_cast<WorkspaceTree*>(frame->WorkspaceBar()->widget());
        QVERIFY(scans && workspace);
        std::unique_ptr<QMenu> scanMenu(scans->CreateContextMenu());
        std::unique_ptr<QMenu> workspaceMenu(workspace->CreateContextMenu());
        faults << MnemonicFaults(*scanMenu) << MnemonicFaults(*workspaceMenu);
        // The proxy list's column menu, with every column there is.
        auto* columns = frame->View()->horizontalHeader()->findChild<ColumnMenu*>();
        QVERIFY(columns);
        std::unique_ptr<QMenu> columnMenu(columns->CreateMenu());
        // The column menu must hold one action per model column, so the mnemonic check covers
        // every column.
        QCOMPARE(columnMenu->actions().size(), frame->View()->model()->columnCount());
        faults << MnemonicFaults(*columnMenu);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral(" | "))));
    }

    // The tray's items as its menu shows them: ten proxies numbered, the rest by a letter.
    void trayMenuItemsHaveMnemonics()
    {
        auto app = desktop_->Start();
        QVERIFY(app);
        ProxyStore& store = app->State().doc.Store();
        // Ten ticked proxies; the test expects the digits 1 to 9 and then 0 as their mnemonics.
        for (int i = 1; i <= 10; ++i) {
            store.AddNew(MakeProxy(("127.0.0." + std::to_string(i)).c_str(), 3128));
            store.SetTicked(static_cast<std::size_t>(i - 1), 1);
        }
        QMenu menu(QStringLiteral("Tray"));
        std::vector<int> run;
        // AddItems turns the item models into actions. The callback here only records the id of
        // each triggered item, so no proxy is set.
        TrayIcon::AddItems(menu, BuildTrayMenu(app->State().doc, std::string("127.0.0.2:3128")),
                           [&run](int id) { run.push_back(id); });
        QVERIFY2(MnemonicFaults(menu).isEmpty(),
                 qPrintable(MnemonicFaults(menu).join(QStringLiteral(" | "))));
        QStringList texts;
        for (const QAction* action : menu.actions())
            texts << action->text();
        QVERIFY2(texts.contains(QStringLiteral("&1 127.0.0.1:3128")), qPrintable(texts.join('|')));
        QVERIFY(texts.contains(QStringLiteral("&0 127.0.0.10:3128")));
        // The number is only the key: the item still sets the proxy it names.
        for (QAction* action : menu.actions()) {
            if (action->text().endsWith(QStringLiteral("127.0.0.2:3128"))) {
                QVERIFY(action->isChecked());
                action->trigger();
            }
        }
        QCOMPARE(run, std::vector<int>{kTrayFirstProxyId + 1});
    }

    // Alt pressed and let go alone takes the keyboard to the menu bar, as the desktop's own
    // programs do; Alt with a key is that key's shortcut and leaves the menu bar alone.
    void altAloneFocusesTheMenuBar()
    {
        auto app = desktop_->Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->show();
        QApplication::setActiveWindow(frame);
        QVERIFY(QTest::qWaitForWindowActive(frame));
        frame->View()->setFocus();
        // Z is pressed while Alt is held, so the Alt release that follows must leave the menu bar
        // without an active action.
        QTest::keyPress(frame->View(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyClick(frame->View(), Qt::Key_Z, Qt::AltModifier);
        QTest::keyRelease(frame->View(), Qt::Key_Alt);
        QVERIFY(frame->menuBar()->activeAction() == nullptr);

        QTest::keyPress(frame->View(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(frame->View(), Qt::Key_Alt);
        // The menu bar takes focus asynchronously, so the check retries for up to five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(frame->menuBar()->activeAction(),
                                  frame->menuBar()->actions().constFirst(), 5000);
        QVERIFY(frame->menuBar()->hasFocus());
        QTest::keyClick(frame->menuBar(), Qt::Key_Escape);
    }

    void keysReachTheCommands_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QKeySequence>("keys");
        // Each row pairs a command id with the shortcut its action must carry.
        QTest::newRow("check all") << cmd::kCheckAll << QKeySequence(Qt::Key_F5);
        QTest::newRow("check selected")
            << cmd::kCheckSelected << QKeySequence(Qt::CTRL | Qt::Key_F5);
        QTest::newRow("add") << cmd::kAddProxy << QKeySequence(Qt::Key_Insert);
        QTest::newRow("options") << cmd::kOptions << QKeySequence(Qt::CTRL | Qt::Key_Comma);
    }
    void keysReachTheCommands()
    {
        QFETCH(int, command);
        QFETCH(QKeySequence, keys);
        auto app = desktop_->Start();
        QVERIFY(app);
        QCOMPARE(app->MainFrame()->Action(command)->shortcut(), keys);
        // The undo action must use the platform's standard undo keys, whichever command row is
        // running.
        QCOMPARE(UndoAction(*app->MainFrame())->shortcut(), QKeySequence(QKeySequence::Undo));
    }

    void f10OpensTheMenuBar()
    {
        auto app = desktop_->Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        QApplication::setActiveWindow(frame);
        frame->View()->setFocus();
        QTest::keyClick(frame->View(), Qt::Key_F10);
        QTRY_COMPARE_WITH_TIMEOUT(frame->menuBar()->activeAction(),
                                  frame->menuBar()->actions().constFirst(), 5000);
        // Closes the popup if the key opened one.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    // At 1280 x 800 the first start's columns fit beside the workspace bar, the last one taking
    // what is left; on a screen half that size (scale factor 2) the docks leave the list most
    // of the height.
    void theListFitsTheWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1280 x 800") << QSize(1280, 800);
        QTest::newRow("scale factor 2") << QSize(640, 400);
    }
    void theListFitsTheWindow()
    {
        QFETCH(QSize, window);
        auto app = desktop_->Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        // Both bottom docks are shown, so the list has to share the window's height with them.
        frame->DownloadBar()->show();
        frame->ScanBar()->show();
        frame->showNormal();
        frame->resize(window);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        CTessivalView* view = frame->View();
        QHeaderView* header = view->horizontalHeader();
        QVERIFY(header->stretchLastSection());
        const int listHeight = view->height();
        // The download dock may take at most a quarter of the window's height. Docks settle after
        // layout, so the check retries.
        QTRY_VERIFY2_WITH_TIMEOUT(frame->DownloadBar()->height() <= window.height() / 4,
                                  qPrintable(QString::number(frame->DownloadBar()->height())),
                                  5000);
        // The list must not end up shorter than it was before the docks settled.
        QTRY_VERIFY(view->height() >= listHeight);
        QVERIFY(frame->WorkspaceBar()->width() <= window.width() / 4);
        QVERIFY2(view->height() >= window.height() / 3,
                 qPrintable(QString::number(view->height())));
        // Only at 1280 pixels or more must the columns fit: no horizontal scroll bar, and every
        // visible column at least as wide as its size hint.
        if (window.width() >= 1280) {
            QVERIFY2(!view->horizontalScrollBar()->isVisible(),
                     qPrintable(QStringLiteral("%1 of %2 px")
                                    .arg(header->length())
                                    .arg(view->viewport()->width())));
            // Nothing is cut: every shown column is as wide as its header asks.
            for (int column = 0; column < header->count(); ++column) {
                if (!header->isSectionHidden(column))
                    QVERIFY2(
                        header->sectionSize(column) >= header->sectionSizeHint(column),
                        qPrintable(view->model()->headerData(column, Qt::Horizontal).toString()));
            }
        }
    }

    // Each way of deleting proxies is undone with the entries back in their places, and redone.
    void undoBringsDeletedProxiesBack_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("questions");
        QTest::addColumn<std::vector<std::string>>("left");
        QTest::newRow("the selection")
            << cmd::kDeleteProxy << 1
            << std::vector<std::string>{"127.0.0.1:8001", "127.0.0.3:8003"};
        QTest::newRow("all") << cmd::kDeleteAllProxies << 1 << std::vector<std::string>{};
        // The test expects fresh entries that were never checked to count as not working, so all
        // four go.
        QTest::newRow("the not working")
            << cmd::kDeleteNotWorking << 1 << std::vector<std::string>{};
    }
    void undoBringsDeletedProxiesBack()
    {
        QFETCH(int, command);
        QFETCH(int, questions);
        QFETCH(std::vector<std::string>, left);
        auto app = desktop_->Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        ProxyStore& store = app->State().doc.Store();
        for (int i = 1; i <= 4; ++i)
            store.AddNew(MakeProxy(("127.0.0." + std::to_string(i)).c_str(),
                                   static_cast<std::uint16_t>(8000 + i)));
        // Entry 2 is ticked, so the test can see that undo restores its flag and does not add back
        // a new, unticked entry.
        store.SetTicked(2, 1);
        const std::vector<std::string> all = ProxyAddresses(app->State());
        SelectRows(*frame->View(), {1, 3});

        frame->OnCommand(command);
        QCOMPARE(questions_.size(), questions);
        QCOMPARE(ProxyAddresses(app->State()), left);
        QAction* undo = UndoAction(*frame);
        QVERIFY(undo && undo->isEnabled());
        undo->trigger();
        QCOMPARE(ProxyAddresses(app->State()), all);
        ProxyServer third;
        QVERIFY(store.GetAt(2, third));
        QCOMPARE(third.ticked, 1); // back as it was, not as new
        // Redo goes through the stack directly and must remove the same entries again.
        frame->UndoStack()->redo();
        QCOMPARE(ProxyAddresses(app->State()), left);

        // Answered No, nothing goes and nothing is left to undo.
        frame->UndoStack()->undo();
        // Undo puts everything back and clear empties the stack. A disabled undo action afterwards
        // therefore shows that the refused delete pushed nothing.
        frame->UndoStack()->clear();
        answerYes_ = false;
        SelectRows(*frame->View(), {1, 3});
        frame->OnCommand(command);
        // The command asks one more question; the answer No must leave the list exactly as it was.
        QCOMPARE(questions_.size(), questions + 1);
        QCOMPARE(ProxyAddresses(app->State()), all);
        QVERIFY(!undo->isEnabled());
    }

    // The download bar's Delete on several sources asks first; undone, they are back in order.
    void deletingSeveralSourcesAsksAndCanBeUndone()
    {
        auto app = desktop_->Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        WebResourceList& sources = app->State().webResources;
        // The list is emptied first, so indexes 0 to 2 hold exactly a, b and c.
        sources.RemoveAll();
        for (const char* name : {"a", "b", "c"})
            QVERIFY(!sources.Add({name, std::string("http://127.0.0.1/") + name, ""}));
        auto* list = qobject_cast<DownloadList*>(frame->DownloadBar()->widget());
        QVERIFY(list);

        list->selectAll();
        answerYes_ = false;
        // With No as the answer, the question names how many are selected and all three sources
        // stay.
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(questions_, QStringList({"Delete the 3 selected web resources?"}));
        QCOMPARE(sources.Count(), std::size_t{3});

        answerYes_ = true;
        SelectRows(*list, {0, 2});
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(sources.Count(), std::size_t{1});
        // Deleting rows 0 and 2 leaves only b.
        QCOMPARE(sources.At(0).name, std::string("b"));
        UndoAction(*frame)->trigger();
        QCOMPARE(sources.Count(), std::size_t{3});
        for (std::size_t i = 0; i < 3; ++i)
            QCOMPARE(sources.At(i).name, std::string(1, static_cast<char>('a' + i)));
        // The view's model must show all three restored rows, not only the underlying list.
        QCOMPARE(list->model()->rowCount(), 3);

        // One source goes without a question, and comes back as well.
        questions_.clear();
        SelectRows(*list, {1});
        QTest::keyClick(list, Qt::Key_Delete);
        // A single source is deleted without any question.
        QVERIFY(questions_.isEmpty());
        QCOMPARE(sources.Count(), std::size_t{2});
        UndoAction(*frame)->trigger();
        QCOMPARE(sources.At(1).name, std::string("b"));
    }

    // Set Desktop Proxy says what it set and where; a menu item's hover tip does not wipe it.
    void settingTheDesktopProxyIsToldAndStays()
    {
        auto app = desktop_->Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        app->State().doc.Store().AddNew(MakeProxy("127.0.0.1", 3128));
        SelectRows(*frame->View(), {0});
        // No desktop reads the recording stand-in's setting: the item and the note say so.
        QCOMPARE(frame->Action(cmd::kSetBrowserProxy)->text(),
                 QStringLiteral("Set Desktop &Proxy (no desktop settings found)"));
        frame->Action(cmd::kSetBrowserProxy)->trigger();
        const QString said = StatusNote(frame);
        QVERIFY2(said.startsWith(QStringLiteral("Desktop proxy set to 127.0.0.1:3128 for HTTP")),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("no desktop settings found")), qPrintable(said));

        // A hover tip replaces the status bar's message for a time; the empty tip that follows
        // must bring back the note rather than leave the bar blank.
        QStatusTipEvent hover(QStringLiteral("Check proxy servers"));
        QApplication::sendEvent(frame, &hover);
        QCOMPARE(frame->statusBar()->currentMessage(), QStringLiteral("Check proxy servers"));
        QStatusTipEvent left{QString()};
        QApplication::sendEvent(frame, &left);
        QCOMPARE(StatusNote(frame), said);
        // The note lives in its own label in the status bar, found by its object name, and that
        // label must stay visible.
        auto* note = frame->statusBar()->findChild<QLabel*>(QLatin1String(kStatusNoteName));
        QVERIFY(note && note->isVisible());

        frame->Action(cmd::kRemoveBrowserProxy)->trigger();
        QVERIFY2(StatusNote(frame).startsWith(QStringLiteral("Desktop proxy removed")),
                 qPrintable(StatusNote(frame)));
    }

private:
    // A new fixture is made for each test slot in init and released in cleanup.
    std::unique_ptr<test::DesktopFixture> desktop_;
    std::unique_ptr<ScopedUiTestHooks> hooks_;
    // Every question text the hook received, in the order asked; init clears it.
    QStringList questions_;
    // The answer the question hook gives: true means Yes.
    bool answerYes_ = true;
};

QTEST_MAIN(DesktopNativeTest)
#include "DesktopNativeTest.moc"
