/*
 * Drives the proxy list view, its sort header, context menus, filter, column widths and the proxy
 * entry dialog through Qt Test, checking results in the document's store as well as in the view.
 * Before each test, init builds a fresh AppState and a shown view, and cleanup destroys them.
 * Answers swaps the program's message boxes, yes/no questions and modal dialogs for recording
 * hooks, so commands run with no user present. Ports reads the store by position, so a test can
 * see that sorting and deleting change the stored order itself. Hidden columns and widths persist
 * in QSettings under a temporary profile, and tests that change them remove the keys afterward.
 */
#include "UiTestSupport.h"
#include "core/AppState.h"
#include "store/OpenStore.h"
#include "support/TempDir.h"
#include "ui/CTessivalView.h"
#include "ui/ProxyListModel.h"
#include "ui/ProxyServerDialog.h"
#include "ui/SortHeader.h"
#include "ui/widgets/CommandIds.h"
#include "ui/widgets/Ipv4Edit.h"
#include "ui/widgets/UiHooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <algorithm>

using namespace tessival;
using namespace tessival::ui;
using tessival::test::MakeProxy;
using tessival::test::SelectRows;

namespace {

// Answers every message and dialog of the code under test, recording what it saw.
struct Answers {
    // Text of each message the code under test showed, in the order shown.
    QStringList messages;
    // Window title of each dialog the code opened, recorded before it is filled or rejected.
    QStringList dialogTitles;
    // Text of each yes/no question, in order. Tests count these to prove a question was or was not
    // asked.
    QStringList questions;
    std::function<void(ProxyServerDialog&)> fill; // runs before OK
    // When false, the dialog hook returns Rejected at once, without running fill or accept.
    bool pressOk = true;
    // Returned as the answer to every question, so setting it to false lets a test check the "No"
    // path.
    bool answerYes = true;

    // The hooks capture this, so the Answers must outlive the returned scope object. Tests declare
    // the Answers first, which makes it the last to be destroyed.
    ScopedUiTestHooks Install()
    {
        UiTestHooks hooks;
        hooks.message = [this](const QString& text) { messages << text; };
        hooks.question = [this](const QString& text) {
            questions << text;
            return answerYes;
        };
        hooks.dialog = [this](QDialog& dialog) {
            dialogTitles << dialog.windowTitle();
            if (!pressOk)
                return int(QDialog::Rejected);
            // A reference dynamic_cast throws std::bad_cast for any other dialog type. The hook
            // therefore expects only proxy entry dialogs.
            auto& proxyDialog = dynamic_cast<ProxyServerDialog&>(dialog);
            if (fill)
                fill(proxyDialog);
            // accept() runs the dialog's own field checks. result() then reports Accepted only if
            // they passed, so the hook returns what the dialog itself decided.
            dialog.accept();
            return dialog.result();
        };
        return ScopedUiTestHooks(std::move(hooks));
    }
};

// Finds a line edit by its object name. findChild returns null if no child of that type has the
// name.
QLineEdit* Field(QDialog& dialog, const char* name)
{
    return dialog.findChild<QLineEdit*>(QLatin1String(name));
}

// Calls GetAt with rising positions until it returns false, giving the ports in store order. One
// entry object is reused for every read.
std::vector<std::uint16_t> Ports(const CTessivalDoc& doc)
{
    std::vector<std::uint16_t> ports;
    ProxyServer entry;
    for (std::size_t i = 0; doc.Store().GetAt(i, entry); ++i)
        ports.push_back(entry.port);
    return ports;
}

} // namespace

class TessivalViewTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Hidden columns are kept in the program's QSettings: a profile of the test's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(profile_.Path().string()));
    }
    // Runs before each test. The view is shown and exposed so that header sections, visualRect and
    // mouse clicks at computed points refer to laid-out, on-screen geometry.
    void init()
    {
        state_ = std::make_unique<AppState>();
        view_ = std::make_unique<CTessivalView>(*state_);
        view_->resize(800, 400);
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    }
    // The view goes first, while the AppState it was built on still exists.
    void cleanup()
    {
        view_.reset();
        state_.reset();
    }

    // A first click on a column sorts it ascending, a second click on the same column reverses it,
    // and a click on a new column starts ascending again. Each sort reorders the store itself,
    // which Ports shows, and the view's first row follows.
    void headerClicksFollowTheDirectionRule()
    {
        // The port comes through the tuple as an int, hence the cast to the store's 16-bit type.
        for (auto [address, port, type] :
             {std::tuple{"10.0.0.1", 3128, "SOCKS5"}, std::tuple{"10.0.0.2", 80, "HTTP"},
              std::tuple{"10.0.0.3", 8080, "FTP"}})
            state_->doc.AddAndShow(MakeProxy(address, static_cast<std::uint16_t>(port), type));

        SortHeader* header = view_->Header();
        const auto click = [&](int column) {
            // Four pixels into the section from its left edge, at half the header's height, in
            // header viewport coordinates. This lands on the intended section even when sections
            // are narrow.
            const QPoint point(header->sectionViewportPosition(column) + 4, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
        };
        struct Step {
            int column;
            bool ascending;
            std::vector<std::uint16_t> ports;
        };
        // Type sorts by name. FTP, HTTP, SOCKS5 gives ports 8080, 80, 3128, and the reverse gives
        // 3128, 80, 8080.
        const Step steps[] = {
            {ProxyListModel::Port, true, {80, 3128, 8080}},
            {ProxyListModel::Port, false, {8080, 3128, 80}},
            {ProxyListModel::Type, true, {8080, 80, 3128}}, // FTP, HTTP, SOCKS5
            {ProxyListModel::Type, false, {3128, 80, 8080}},
        };
        for (const Step& step : steps) {
            click(step.column);
            QCOMPARE(header->SortColumn(), step.column);
            QCOMPARE(header->Ascending(), step.ascending);
            QCOMPARE(Ports(state_->doc), step.ports);
            QCOMPARE(view_->model()->index(0, ProxyListModel::Port).data().toString(),
                     QString::number(step.ports.front()));
        }
    }

    // With no fill set, the dialog is accepted with its default fields both times. The second add
    // has the same address, port and type, so it is refused with the message and the count stays
    // at 1.
    void addUsesTheDefaultsAndRefusesADuplicate()
    {
        Answers answers;
        const auto hooks = answers.Install();
        QVERIFY(view_->OnCommand(cmd::kViewAddProxy));
        QVERIFY(view_->OnCommand(cmd::kViewAddProxy));

        QCOMPARE(answers.dialogTitles, QStringList({"Add Proxy Server", "Add Proxy Server"}));
        QCOMPARE(
            answers.messages,
            QStringList{"Add Proxy Server Error!\nPlease Check if this proxy server has existed!"});
        QCOMPARE(state_->doc.Store().Count(), std::size_t{1});
        ProxyServer added;
        QVERIFY(state_->doc.Store().GetAt(0, added));
        QCOMPARE(AddressPortTypeText(added), std::string("192.168.0.100:80@HTTP"));
        // A new entry starts unticked and not checked.
        QCOMPARE(added.ticked, 0);
        QCOMPARE(added.status, ProxyStatus::NotChecked);
    }

    // Changing only the remark keeps the tick and the check result. Changing the port, which is
    // part of the entry's key, resets both.
    void editKeepsTheResultUnlessTheKeyChanges()
    {
        ProxyServer working = MakeProxy("10.0.0.1", 3128);
        working.ticked = 1;
        working.status = ProxyStatus::Working;
        working.time = 0.5;
        state_->doc.Store().AddLoaded(working);
        SelectRows(*view_, {0});

        Answers answers;
        const auto hooks = answers.Install();
        answers.fill = [](ProxyServerDialog& dialog) { Field(dialog, "remark")->setText("fast"); };
        QVERIFY(view_->OnCommand(cmd::kViewEditProxy));
        ProxyServer stored;
        QVERIFY(state_->doc.Store().GetAt(0, stored));
        QCOMPARE(stored.remark, std::string("fast"));
        QCOMPARE(stored.ticked, 1);
        QCOMPARE(stored.status, ProxyStatus::Working);

        answers.fill = [](ProxyServerDialog& dialog) { Field(dialog, "port")->setText("3129"); };
        // A double click edits too.
        const QRect cell = view_->visualRect(view_->model()->index(0, ProxyListModel::Port));
        // The single click selects the row first, so the double click opens Edit on that row.
        QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(answers.dialogTitles, QStringList({"Edit Proxy Server", "Edit Proxy Server"}));
        QVERIFY(state_->doc.Store().GetAt(0, stored));
        QCOMPARE(stored.port, std::uint16_t{3129});
        QCOMPARE(stored.ticked, 0);
        QCOMPARE(stored.status, ProxyStatus::NotChecked);
        QVERIFY(answers.messages.isEmpty());

        // Editing into the key of another entry is refused with the message.
        state_->doc.AddAndShow(MakeProxy("10.0.0.2", 80));
        SelectRows(*view_, {1});
        answers.fill = [](ProxyServerDialog& dialog) {
            dialog.findChild<Ipv4Edit*>("address")->SetAddress(*ParseIpv4("10.0.0.1"));
            Field(dialog, "port")->setText("3129");
        };
        QVERIFY(view_->OnCommand(cmd::kViewEditProxy));
        QCOMPARE(answers.messages,
                 QStringList{
                     "Edit Proxy Server Error!\nPlease Check if this proxy server has existed!"});
        // After the refusal both entries are unchanged and in their old order.
        QCOMPARE(Ports(state_->doc), (std::vector<std::uint16_t>{3129, 80}));
    }

    // Ports 1 to 8 sit in rows 0 to 7. Deleting rows 1, 4 and 6 removes ports 2, 5 and 7, which
    // leaves 1, 3, 4, 6, 8.
    void deleteRemovesEverySelectedRowAndKeepsTheOrder()
    {
        Answers answers;
        const auto hooks = answers.Install();
        for (std::uint16_t port = 1; port <= 8; ++port)
            state_->doc.AddAndShow(MakeProxy("10.0.0.1", port));
        // The spy starts after the entries are added, so its last emission comes from the deletes
        // below. Argument 0 is the shown count and argument 1 is the list's count.
        QSignalSpy counts(view_.get(), &CTessivalView::RowCountsChanged);
        SelectRows(*view_, {1, 4, 6});
        // Asked first; No keeps them.
        answers.answerYes = false;
        QVERIFY(view_->OnCommand(cmd::kViewDeleteProxies));
        QCOMPARE(state_->doc.Store().Count(), std::size_t{8});
        answers.answerYes = true;
        QVERIFY(view_->OnCommand(cmd::kViewDeleteProxies));
        QCOMPARE(Ports(state_->doc), (std::vector<std::uint16_t>{1, 3, 4, 6, 8}));
        // The same question text appears twice, once for the "No" and once for the "Yes", and it
        // states the number of selected rows.
        QCOMPARE(
            answers.questions,
            QStringList(2, QStringLiteral("Delete the 3 selected proxy servers from the list?")));
        // The last count said is the list's own: nothing filtered, nothing "of ... shown".
        QCOMPARE(counts.constLast().at(0).toInt(), 5);
        QCOMPARE(counts.constLast().at(1).toInt(), 5);

        // The Delete key does the same.
        SelectRows(*view_, {0, 4});
        view_->setFocus();
        QTest::keyClick(view_.get(), Qt::Key_Delete);
        // Rows 0 and 4 of 1, 3, 4, 6, 8 hold ports 1 and 8, so 3, 4, 6 remain. The question count
        // rising to 3 shows the key asked as well.
        QCOMPARE(Ports(state_->doc), (std::vector<std::uint16_t>{3, 4, 6}));
        QCOMPARE(answers.questions.size(), 3);

        // Nothing selected: nothing happens, nothing is asked.
        view_->clearSelection();
        QVERIFY(view_->OnCommand(cmd::kViewDeleteProxies));
        QCOMPARE(state_->doc.Store().Count(), std::size_t{3});
        QCOMPARE(answers.questions.size(), 3);
    }

    // The rows are selected as 2 then 1, but the text follows list order. Setting the desktop
    // proxy uses only the first selected row, as address:port with no type.
    void copyTakesEverySelectedRowAndBrowserProxyTheFirst()
    {
        state_->doc.AddAndShow(MakeProxy("10.0.0.1", 80));
        state_->doc.AddAndShow(MakeProxy("10.0.0.2", 1080, "SOCKS5"));
        state_->doc.AddAndShow(MakeProxy("10.0.0.3", 21, "FTP"));
        SelectRows(*view_, {2, 1});

        // The menu command and Ctrl+C alike: every selected row, one a line, in list order.
        const QString both = QStringLiteral("10.0.0.2:1080@SOCKS5\n10.0.0.3:21@FTP");
        QVERIFY(view_->OnCommand(cmd::kViewCopyProxy));
        QCOMPARE(QApplication::clipboard()->text(), both);
        // Clearing the clipboard keeps the Ctrl+C check from passing on the text the menu command
        // left.
        QApplication::clipboard()->clear();
        QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), both);

        Answers answers;
        const auto hooks = answers.Install();
        // The recording object collects each address set and counts removals. Its succeed flag
        // makes both calls fail, which the view reports with one message each.
        test::RecordingBrowserProxy proxy;
        view_->SetBrowserProxySettings(&proxy);
        QVERIFY(view_->OnCommand(cmd::kViewSetBrowserProxy));
        QCOMPARE(proxy.set, std::vector<std::string>{"10.0.0.2:1080"});
        QVERIFY(view_->OnCommand(cmd::kViewRemoveBrowserProxy));
        QCOMPARE(proxy.removed, 1);
        QVERIFY(answers.messages.isEmpty());

        proxy.succeed = false;
        QVERIFY(view_->OnCommand(cmd::kViewSetBrowserProxy));
        QVERIFY(view_->OnCommand(cmd::kViewRemoveBrowserProxy));
        QCOMPARE(answers.messages,
                 QStringList({"Set Desktop Proxy Error!", "Remove Desktop Proxy Error!"}));
    }

    // Each action carries its command id as data. The ampersands are stripped so mnemonics do not
    // enter the comparison, and separators are listed as "-".
    void contextMenuHoldsTheViewsCommands()
    {
        // The caller owns the returned menu, so it is held in a unique_ptr and replaced by reset
        // below.
        std::unique_ptr<QMenu> menu(view_->CreateContextMenu(nullptr));
        QCOMPARE(menu->title(), QStringLiteral("Proxy List"));
        QStringList items;
        for (QAction* action : menu->actions())
            items << (action->isSeparator()
                          ? QStringLiteral("-")
                          : QStringLiteral("%1 %2")
                                .arg(action->data().toInt())
                                .arg(QString(action->text()).remove(QLatin1Char('&'))));
        QCOMPARE(items,
                 QStringList({"32789 Save Proxy Servers", "32790 Reload Proxy Servers",
                              "32791 Append Proxy Servers", "-", "32792 Add Proxy Server",
                              "32793 Edit Proxy Server", "32794 Delete Proxy Servers",
                              "32853 Copy Proxy Server to Clipboard", "-",
                              "32795 Set Desktop Proxy", "32818 Remove Desktop Proxy", "-",
                              "32820 Check Proxy Servers", "32862 Check Selected Proxy Servers"}));
        // Without a selection the commands that act on one are disabled.
        const auto disabled = [](QMenu& opened) {
            QList<int> ids;
            for (QAction* action : opened.actions())
                if (!action->isSeparator() && !action->isEnabled())
                    ids << action->data().toInt();
            return ids;
        };
        // Only the commands that act on a selection are disabled. Save, reload, append, add,
        // remove and check-all stay enabled.
        QCOMPARE(disabled(*menu),
                 QList<int>({cmd::kViewEditProxy, cmd::kViewDeleteProxies, cmd::kViewCopyProxy,
                             cmd::kViewSetBrowserProxy, cmd::kViewCheckSelected}));
        // With the desktop's setting known, the item says where it applies.
        test::RecordingBrowserProxy proxy;
        view_->SetBrowserProxySettings(&proxy);
        menu.reset(view_->CreateContextMenu(nullptr));
        // One copy of the list: begin() and end() of two copies would walk past either.
        const QList<QAction*> actions = menu->actions();
        QVERIFY(std::any_of(actions.begin(), actions.end(), [](QAction* action) {
            return QString(action->text()).remove(QLatin1Char('&')) ==
                   QStringLiteral("Set Desktop Proxy (no desktop settings found)");
        }));
        // Cleared before the local recording object goes out of scope, so the view holds no
        // pointer to it.
        view_->SetBrowserProxySettings(nullptr);
        // Choosing an item runs the command: Delete with row 0 selected.
        state_->doc.AddAndShow(MakeProxy("10.0.0.1", 80));
        SelectRows(*view_, {0});
        menu.reset(view_->CreateContextMenu(nullptr));
        QVERIFY(disabled(*menu).isEmpty());
        Answers answers;
        const auto hooks = answers.Install();
        // Index 6 counts the separator at index 3, which makes it Delete Proxy Servers. The
        // installed Answers answers its question with yes.
        menu->actions().at(6)->trigger();
        QCOMPARE(state_->doc.Store().Count(), std::size_t{0});
    }

    // "Check Selected" hands over the selected rows' list positions; "Check Proxy Servers"
    // still asks for all.
    void checkSelectedChecksOnlyTheSelectedRows()
    {
        // Ports 1 to 4 in rows 0 to 3. Selecting rows 3 and 1 must reach the starter as positions
        // sorted ascending, {1, 3}.
        for (std::uint16_t port = 1; port <= 4; ++port)
            state_->doc.AddAndShow(MakeProxy("10.0.0.1", port));
        std::vector<std::vector<std::size_t>> selections;
        std::vector<ProxyFilter> filters;
        view_->SetSelectionCheckStarter(
            [&](std::vector<std::size_t> positions) { selections.push_back(positions); });
        view_->SetCheckStarter([&](ProxyFilter filter) { filters.push_back(filter); });
        view_->clearSelection();
        // With nothing selected, the selection starter is not called at all, so selections holds
        // one run only.
        QVERIFY(view_->OnCommand(cmd::kViewCheckSelected)); // nothing selected: no run
        SelectRows(*view_, {3, 1});
        QVERIFY(view_->OnCommand(cmd::kViewCheckSelected));
        QVERIFY(view_->OnCommand(cmd::kViewCheckProxies));
        QCOMPARE(selections, (std::vector<std::vector<std::size_t>>{{1, 3}}));
        QCOMPARE(filters, std::vector<ProxyFilter>{ProxyFilter::All});
    }

    // A mouse request opens the menu at the mouse. A keyboard request opens it a third of the way
    // into the first selected row in list order, which is row 1 here although row 2 was selected
    // first.
    void contextMenuOpensAtTheMouseOrAThirdIntoTheFirstSelectedRow()
    {
        for (std::uint16_t port = 1; port <= 3; ++port)
            state_->doc.AddAndShow(MakeProxy("10.0.0.1", port));
        const auto openedAt = [this](QContextMenuEvent::Reason reason, QPoint mouse) {
            // The event carries the viewport-local and the global position. sendEvent returns only
            // if the view opens the menu as a popup rather than with a blocking exec.
            QContextMenuEvent event(reason, view_->viewport()->mapFromGlobal(mouse), mouse);
            QApplication::sendEvent(view_->viewport(), &event);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // (-1, -1) makes a missing menu fail the comparison instead of dereferencing null.
            if (menu == nullptr)
                return QPoint(-1, -1);
            const QPoint at = menu->pos();
            // Closed so the next request does not open inside a still-active popup.
            menu->close();
            return at;
        };

        const QPoint mouse = view_->viewport()->mapToGlobal(QPoint(30, 40));
        QCOMPARE(openedAt(QContextMenuEvent::Mouse, mouse), mouse);

        SelectRows(*view_, {2, 1});
        const QRect row = view_->visualRect(view_->model()->index(1, 0));
        // A point one third from the top-left corner. For example, with left 0, right 299, top 20
        // and bottom 39, it is x = 299/3 = 99 and y = 79/3 = 26.
        const QPoint third((2 * row.left() + row.right()) / 3, (2 * row.top() + row.bottom()) / 3);
        QCOMPARE(openedAt(QContextMenuEvent::Keyboard, QPoint()),
                 view_->viewport()->mapToGlobal(third));

        // Shift+F10 opens it there too (the Menu key comes as the keyboard event above).
        QTest::keyClick(view_.get(), Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->pos(), view_->viewport()->mapToGlobal(third));
        menu->close();
    }

    // Every cell of a mixed list, at the widths of a first start, needs no more room than its
    // column has: the tick box with the full type name, the longest status, a user name.
    void columnsFitWhatTheyHoldOnFirstStart()
    {
        // One entry per type and per status, each with a long address, a five-digit port and a
        // user name, so every column meets its widest value.
        const char* const types[] = {"HTTP", "HTTPS", "FTP", "SOCKS4", "SOCKS5"};
        const ProxyStatus statuses[] = {ProxyStatus::NotConnected, ProxyStatus::NotMatched,
                                        ProxyStatus::NeedPassword, ProxyStatus::NotChecked,
                                        ProxyStatus::Working};
        for (int i = 0; i < 5; ++i) {
            ProxyServer entry =
                MakeProxy("203.113.255.254", static_cast<std::uint16_t>(65530 + i), types[i]);
            entry.user = "proxy-user-0" + std::to_string(i);
            entry.password = "secret";
            entry.status = statuses[i];
            entry.time = 12.3;
            state_->doc.AddAndShow(entry);
        }
        // Default-constructed ColumnWidths gives the first-start widths for the proxy list.
        view_->ApplyColumnWidths(ColumnWidths{}.proxyList);

        QStyleOptionViewItem option;
        option.initFrom(view_.get());
        option.font = view_->font();
        // HasDisplay makes sizeHint count the cell's text. The Type column also adds the check
        // indicator below.
        option.features |= QStyleOptionViewItem::HasDisplay;
        // The loop relies on the columns from Type to Result being numbered contiguously.
        for (int column = ProxyListModel::Type; column <= ProxyListModel::Result; ++column) {
            for (int row = 0; row < 5; ++row) {
                const QModelIndex index = view_->model()->index(row, column);
                QStyleOptionViewItem cell = option;
                if (column == ProxyListModel::Type)
                    cell.features |= QStyleOptionViewItem::HasCheckIndicator;
                const int needed = view_->itemDelegate()->sizeHint(cell, index).width();
                QVERIFY2(view_->columnWidth(column) >= needed,
                         qPrintable(QStringLiteral("%1 needs %2, has %3")
                                        .arg(index.data().toString())
                                        .arg(needed)
                                        .arg(view_->columnWidth(column))));
            }
            // The header's label with room for the sort triangle beside it.
            QVERIFY(view_->columnWidth(column) >= view_->Header()->sectionSizeHint(column));
        }

        // Widths the user chose come back as they were.
        std::array<std::uint16_t, 7> chosen{40, 100, 50, 50, 60, 70, 120};
        view_->ApplyColumnWidths(chosen);
        QCOMPARE(view_->CurrentColumnWidths(), chosen);
    }

    // The header menu holds one checkable action per column, at the column's own index, which is
    // how the test triggers Password and inspects Port directly. Each action's check mark shows
    // whether its column is visible.
    void headerMenuShowsAndHidesColumnsByName()
    {
        const auto menu = [this] {
            auto* header = view_->Header();
            // Emitting the header's signal directly stands in for a right click. The menu is
            // expected to be open as the active popup afterward.
            emit header->customContextMenuRequested(QPoint(5, 5));
            auto* opened = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return opened;
        };
        QMenu* opened = menu();
        QVERIFY(opened != nullptr);
        QStringList names;
        for (QAction* action : opened->actions()) {
            names << QString(action->text()).remove(QLatin1Char('&')); // less its mnemonic
            QVERIFY(action->isChecked());
        }
        // In the order they are shown: the reason, free text, last.
        QCOMPARE(names, QStringList({"Type", "Proxy Server", "Port", "User", "Password",
                                     "Time (s) / Status", "Remark", "Anonymity", "Exit Address",
                                     "Country", "Last Checked", "Success Rate", "Median Time(s)",
                                     "Last Working", "Consecutive Failures", "Reason"}));
        const int width = view_->columnWidth(ProxyListModel::Password);
        // Unchecking the Password action hides its column.
        opened->actions().at(ProxyListModel::Password)->trigger();
        opened->close();
        QVERIFY(view_->isColumnHidden(ProxyListModel::Password));
        // The settings file keeps the width the hidden column had.
        QCOMPARE(int(view_->CurrentColumnWidths()[ProxyListModel::Password]), width);

        // A view made later hides it too: the choice is kept by the column's name.
        {
            CTessivalView another(*state_);
            QVERIFY(another.isColumnHidden(ProxyListModel::Password));
            QVERIFY(!another.isColumnHidden(ProxyListModel::User));
        }

        // The last visible column cannot go.
        for (int column = 0; column < ProxyListModel::AllColumnCount; ++column)
            if (column != ProxyListModel::Port)
                view_->setColumnHidden(column, true);
        opened = menu();
        // The last visible column's action is disabled, so that column cannot be hidden.
        QVERIFY(!opened->actions().at(ProxyListModel::Port)->isEnabled());
        opened->actions().at(ProxyListModel::Password)->trigger();
        opened->close();
        QVERIFY(!view_->isColumnHidden(ProxyListModel::Password));
        // Back at its width, or wider as the last column shown, which takes the room left.
        QVERIFY(view_->columnWidth(ProxyListModel::Password) >= width);
        QSettings().remove(QStringLiteral("Hidden Columns")); // the other tests see every column
    }

    // Facts come from a store database in a temporary directory. Each holds a reason, an
    // anonymity, an exit address, a country and a last-checked time. Sorting on these columns
    // reorders the list just like the entry columns do.
    void factColumnsSortTheListAndKeepTheirWidths()
    {
        test::TempDir home;
        std::string note;
        std::shared_ptr<StoreDatabase> store = OpenStore(home.Path(), note);
        QVERIFY2(store, note.c_str());
        const ProxyServer us = MakeProxy("10.0.0.1", 81);
        const ProxyServer de = MakeProxy("10.0.0.2", 82);
        ProxyServer unknown = MakeProxy("10.0.0.3", 83);
        unknown.status = ProxyStatus::NotConnected; // checked: its reason is its own
        for (const ProxyServer& entry : {us, de})
            state_->doc.AddAndShow(entry);
        state_->doc.Store().AddLoaded(unknown);
        // The three last-checked times are ordered de, unknown, us. An ascending Last Checked sort
        // therefore gives ports 82, 83, 81.
        const std::pair<ProxyServer, EntryFacts> facts[] = {
            {us, {"", "elite", "127.0.0.2", "US", 1700000300}},
            {de, {"", "transparent", "127.0.0.3", "DE", 1700000100}},
            {unknown, {"timed out connecting", "", "", "", 1700000200}},
        };
        QVERIFY(WriteEntryFacts(*store, facts));
        view_->ListModel()->SetFacts(FactSnapshot::Read(store));

        SortHeader* header = view_->Header();
        const auto click = [&](int column) {
            // Scrolled first, because a fact column can lie beyond the 800-pixel view, and its
            // section must be visible to receive the click.
            view_->scrollTo(view_->model()->index(0, column));
            const QPoint point(header->sectionViewportPosition(column) + 4, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
        };
        struct Step {
            int column;
            std::vector<std::uint16_t> ports;
        };
        const Step steps[] = {
            {ProxyListModel::Country, {83, 82, 81}}, // none first, then DE, US
            {ProxyListModel::Country, {81, 82, 83}},
            {ProxyListModel::LastChecked, {82, 83, 81}},
            {ProxyListModel::Anonymity, {83, 81, 82}},
        };
        for (const Step& step : steps) {
            click(step.column);
            QCOMPARE(header->SortColumn(), step.column);
            QCOMPARE(Ports(state_->doc), step.ports);
        }
        // After that sort, row 0 is the unchecked entry with no anonymity, and its Reason cell
        // shows its own reason.
        QCOMPARE(view_->model()->index(0, ProxyListModel::Anonymity).data().toString(), QString());
        QCOMPARE(view_->model()->index(0, ProxyListModel::Reason).data().toString(),
                 QStringLiteral("timed out connecting"));

        // Their widths live beside the settings file's, by name: a later view gets them back.
        view_->setColumnWidth(ProxyListModel::Country, 123);
        view_->setColumnWidth(ProxyListModel::Reason, 211);
        {
            CTessivalView another(*state_);
            QCOMPARE(another.columnWidth(ProxyListModel::Country), 123);
            QCOMPARE(another.columnWidth(ProxyListModel::Reason), 211);
        }
        // Removed so later tests start from the default widths.
        QSettings().remove(QStringLiteral("Column Widths"));
    }

    // Status words and every column the list shows, facts included.
    void filterMatchesStatusWordsAndFacts()
    {
        test::TempDir home;
        std::string note;
        std::shared_ptr<StoreDatabase> store = OpenStore(home.Path(), note);
        QVERIFY2(store, note.c_str());
        ProxyServer elite = MakeProxy("10.0.0.1", 81);
        elite.status = ProxyStatus::Working;
        elite.time = 0.5;
        ProxyServer refused = MakeProxy("10.0.0.2", 82);
        refused.status = ProxyStatus::NotConnected;
        const ProxyServer unchecked = MakeProxy("10.0.0.3", 83);
        for (const ProxyServer& entry : {elite, refused, unchecked})
            state_->doc.Store().AddLoaded(entry);
        const std::pair<ProxyServer, EntryFacts> facts[] = {
            {elite, {"", "elite", "127.0.0.9", "DE", 1700000300}},
            {refused, {"connection refused by peer", "", "", "", 1700000100}},
        };
        QVERIFY(WriteEntryFacts(*store, facts));
        view_->ListModel()->SetFacts(FactSnapshot::Read(store));

        struct Case {
            const char* text;
            std::vector<std::uint16_t> ports;
        };
        const Case cases[] = {
            {"working", {81}}, {"Not Working", {82, 83}}, {"not connected", {82}},
            {"elite", {81}},   {"refused by", {82}},      {"127.0.0.9", {81}},
            {"de", {81}},      {"not checked", {83}},
        };
        for (const Case& c : cases) {
            view_->SetFilterText(QString::fromLatin1(c.text));
            std::vector<std::uint16_t> shown;
            for (int row = 0; row < view_->model()->rowCount(); ++row)
                shown.push_back(static_cast<std::uint16_t>(
                    view_->model()->index(row, ProxyListModel::Port).data().toInt()));
            QVERIFY2(shown == c.ports, c.text);
        }
        view_->SetFilterText(QString());
    }

    // The filter matches type, remark, address, port and status text without regard to case. The
    // count signal reports the rows shown first and the list's total second, which stays at 4
    // here.
    void filterNarrowsTheRowsAndCommandsActOnWhatIsShown()
    {
        state_->doc.AddAndShow(MakeProxy("10.0.0.1", 80, "HTTP"));
        state_->doc.AddAndShow(MakeProxy("10.0.0.2", 1080, "SOCKS5"));
        ProxyServer remarked = MakeProxy("10.0.0.3", 3128, "HTTPS");
        remarked.remark = "office Socks gateway";
        state_->doc.AddAndShow(remarked);
        state_->doc.AddAndShow(MakeProxy("10.0.1.4", 1081, "SOCKS4"));
        QSignalSpy counts(view_.get(), &CTessivalView::RowCountsChanged);

        struct Case {
            const char* text;
            std::vector<std::uint16_t> ports;
        };
        const Case cases[] = {
            {"socks", {1080, 3128, 1081}},           // type or remark, any case
            {"10.0.1", {1081}},                      // address
            {"108", {1080, 1081}},                   // port
            {"not checked", {80, 1080, 3128, 1081}}, // status
            {"nothing like it", {}},
            {"", {80, 1080, 3128, 1081}},
        };
        for (const Case& c : cases) {
            view_->SetFilterText(QString::fromLatin1(c.text));
            std::vector<std::uint16_t> shown;
            for (int row = 0; row < view_->model()->rowCount(); ++row)
                shown.push_back(static_cast<std::uint16_t>(
                    view_->model()->index(row, ProxyListModel::Port).data().toInt()));
            QCOMPARE(shown, c.ports);
            QCOMPARE(counts.constLast().at(0).toInt(), int(c.ports.size()));
            QCOMPARE(counts.constLast().at(1).toInt(), 4);
        }

        // Rows picked in the filtered list are the list's own rows to every command.
        view_->SetFilterText(QStringLiteral("socks4"));
        SelectRows(*view_, {0});
        // Row 0 of the filtered view maps to position 3 of the list, the SOCKS4 entry.
        QCOMPARE(view_->FirstSelectedRow(), std::optional<std::size_t>(3));
        QVERIFY(view_->OnCommand(cmd::kViewCopyProxy));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("10.0.1.4:1081@SOCKS4"));
        Answers answers;
        const auto hooks = answers.Install();
        QVERIFY(view_->OnCommand(cmd::kViewDeleteProxies));
        // With one row selected, the question is worded in the singular.
        QCOMPARE(answers.questions,
                 QStringList({QStringLiteral("Delete the selected proxy server from the list?")}));
        QCOMPARE(Ports(state_->doc), (std::vector<std::uint16_t>{80, 1080, 3128}));
        // The filter stays in place after the delete, and no SOCKS4 entry is left to show.
        QCOMPARE(view_->model()->rowCount(), 0);
    }

    // Each row gives the port text and the expected message. An empty message means the dialog
    // must accept. The two accepting rows sit at the ends of the range, 1 and 65535.
    void dialogChecksTheFieldsOnOk_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "Please enter a positive integer.";
        QTest::newRow("zero") << "0"
                              << "Please enter an integer between 1 and 65535.";
        QTest::newRow("above") << "65536"
                               << "Please enter an integer between 1 and 65535.";
        QTest::newRow("lowest") << "1"
                                << "";
        QTest::newRow("highest") << "65535"
                                 << "";
    }
    // The dialog is built directly and never executed. accept() alone runs the checks, and Answers
    // catches the message a failed check shows.
    void dialogChecksTheFieldsOnOk()
    {
        QFETCH(QString, port);
        QFETCH(QString, message);
        Answers answers;
        const auto hooks = answers.Install();
        ProxyServer initial = MakeProxy("1.2.3.4", 80);
        initial.ticked = 1;
        initial.status = ProxyStatus::Working;
        ProxyServerDialog dialog("Edit Proxy Server", initial);
        Field(dialog, "port")->setText(port);
        dialog.accept();
        if (message.isEmpty()) {
            QVERIFY(answers.messages.isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(QString::number(dialog.Entry().port), port);
            QCOMPARE(dialog.Entry().ticked, 1); // the dialog passes the rest through
        } else {
            QCOMPARE(answers.messages, QStringList{message});
            QCOMPARE(dialog.result(), int(QDialog::Rejected)); // still open
        }
    }

    // Typing five characters past each limit keeps exactly the limit. The type list is fixed and
    // cannot be edited. The show-password box switches the password field between masked and plain
    // echo.
    void dialogLimitsTheFieldsAndMasksThePassword()
    {
        ProxyServer initial = MakeProxy("0.0.0.0", 80, "SOCKS4");
        initial.password = "hidden";
        ProxyServerDialog dialog("Add Proxy Server", initial);
        auto* type = dialog.findChild<QComboBox*>("type");
        QCOMPARE(type->currentText(), QStringLiteral("SOCKS4"));
        QStringList types;
        for (int i = 0; i < type->count(); ++i)
            types << type->itemText(i);
        QCOMPARE(types, QStringList({"HTTP", "HTTPS", "FTP", "SOCKS4", "SOCKS5"}));
        QVERIFY(!type->isEditable());

        const std::pair<const char*, int> limits[] = {
            {"user", 50}, {"password", 50}, {"remark", 1000}};
        for (const auto& [name, limit] : limits) {
            QLineEdit* field = Field(dialog, name);
            field->clear();
            // Typing key by key goes through the field's own input handling, so the length limit
            // applies as it would for a user.
            QTest::keyClicks(field, QString(limit + 5, QLatin1Char('x')));
            QCOMPARE(field->text().size(), limit);
        }

        QLineEdit* password = Field(dialog, "password");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        dialog.findChild<QCheckBox*>("showPassword")->setChecked(true);
        QCOMPARE(password->echoMode(), QLineEdit::Normal);

        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Entry().address, 0u); // 0.0.0.0 is accepted
        QCOMPARE(dialog.Entry().user, std::string(50, 'x'));
    }

private:
    // The state is recreated for each test in init. The view is built on it and refers to it.
    std::unique_ptr<AppState> state_;
    // Lives as long as the test object, so the QSettings path set in initTestCase stays valid for
    // every test.
    test::TempDir profile_;
    std::unique_ptr<CTessivalView> view_;
};

// QTEST_MAIN creates the application object and runs each private slot in turn. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TessivalViewTest)
#include "TessivalViewTest.moc"
