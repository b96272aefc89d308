#include "UiTestSupport.h"
#include "core/AppState.h"
#include "ui/CTessivalView.h"
#include "ui/CommandIds.h"
#include "ui/Ipv4Edit.h"
#include "ui/ProxyListModel.h"
#include "ui/ProxyServerDialog.h"
#include "ui/SortHeader.h"
#include "ui/UiHooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace tessival;
using namespace tessival::ui;
using tessival::test::MakeProxy;
using tessival::test::SelectRows;

namespace {

// Answers every message and dialog of the code under test, recording what it saw.
struct Answers {
    QStringList messages;
    QStringList dialogTitles;
    std::function<void(ProxyServerDialog&)> fill; // runs before OK
    bool pressOk = true;

    ScopedUiTestHooks Install()
    {
        UiTestHooks hooks;
        hooks.message = [this](const QString& text) { messages << text; };
        hooks.dialog = [this](QDialog& dialog) {
            dialogTitles << dialog.windowTitle();
            if (!pressOk)
                return int(QDialog::Rejected);
            auto& proxyDialog = dynamic_cast<ProxyServerDialog&>(dialog);
            if (fill)
                fill(proxyDialog);
            dialog.accept();
            return dialog.result();
        };
        return ScopedUiTestHooks(std::move(hooks));
    }
};

QLineEdit* Field(QDialog& dialog, const char* name)
{
    return dialog.findChild<QLineEdit*>(QLatin1String(name));
}

std::vector<std::uint16_t> Ports(const CTessivalDoc& doc)
{
    std::vector<std::uint16_t> ports;
    ProxyServer entry;
    for (std::size_t i = 0; doc.Proxies().GetAt(i, entry); ++i)
        ports.push_back(entry.port);
    return ports;
}

} // namespace

class TessivalViewTest final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        state_ = std::make_unique<AppState>();
        view_ = std::make_unique<CTessivalView>(*state_);
        view_->resize(800, 400);
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    }
    void cleanup()
    {
        view_.reset();
        state_.reset();
    }

    void headerClicksFollowTheDirectionRule()
    {
        for (auto [address, port, type] :
             {std::tuple{"10.0.0.1", 3128, "SOCKS5"}, std::tuple{"10.0.0.2", 80, "HTTP"},
              std::tuple{"10.0.0.3", 8080, "FTP"}})
            state_->doc.AddAndShow(MakeProxy(address, static_cast<std::uint16_t>(port), type));

        SortHeader* header = view_->Header();
        const auto click = [&](int column) {
            const QPoint point(header->sectionViewportPosition(column) + 4, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
        };
        struct Step {
            int column;
            bool ascending;
            std::vector<std::uint16_t> ports;
        };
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
        QCOMPARE(state_->doc.Proxies().Count(), std::size_t{1});
        ProxyServer added;
        QVERIFY(state_->doc.Proxies().GetAt(0, added));
        QCOMPARE(AddressPortTypeText(added), std::string("192.168.0.100:80@HTTP"));
        QCOMPARE(added.ticked, 0);
        QCOMPARE(added.status, ProxyStatus::NotChecked);
    }

    void editKeepsTheResultUnlessTheKeyChanges()
    {
        ProxyServer working = MakeProxy("10.0.0.1", 3128);
        working.ticked = 1;
        working.status = ProxyStatus::Working;
        working.time = 0.5;
        state_->doc.Proxies().AddLoaded(working);
        state_->doc.RefreshView();
        SelectRows(*view_, {0});

        Answers answers;
        const auto hooks = answers.Install();
        answers.fill = [](ProxyServerDialog& dialog) { Field(dialog, "remark")->setText("fast"); };
        QVERIFY(view_->OnCommand(cmd::kViewEditProxy));
        ProxyServer stored;
        QVERIFY(state_->doc.Proxies().GetAt(0, stored));
        QCOMPARE(stored.remark, std::string("fast"));
        QCOMPARE(stored.ticked, 1);
        QCOMPARE(stored.status, ProxyStatus::Working);

        answers.fill = [](ProxyServerDialog& dialog) { Field(dialog, "port")->setText("3129"); };
        // A double click edits too.
        const QRect cell = view_->visualRect(view_->model()->index(0, ProxyListModel::Port));
        QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(answers.dialogTitles, QStringList({"Edit Proxy Server", "Edit Proxy Server"}));
        QVERIFY(state_->doc.Proxies().GetAt(0, stored));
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
        QCOMPARE(Ports(state_->doc), (std::vector<std::uint16_t>{3129, 80}));
    }

    void deleteRemovesEverySelectedRowAndKeepsTheOrder()
    {
        for (std::uint16_t port = 1; port <= 8; ++port)
            state_->doc.AddAndShow(MakeProxy("10.0.0.1", port));
        SelectRows(*view_, {1, 4, 6});
        QVERIFY(view_->OnCommand(cmd::kViewDeleteProxies));
        QCOMPARE(Ports(state_->doc), (std::vector<std::uint16_t>{1, 3, 4, 6, 8}));

        // The Delete key does the same.
        SelectRows(*view_, {0, 4});
        view_->setFocus();
        QTest::keyClick(view_.get(), Qt::Key_Delete);
        QCOMPARE(Ports(state_->doc), (std::vector<std::uint16_t>{3, 4, 6}));

        // Nothing selected: nothing happens.
        view_->clearSelection();
        QVERIFY(view_->OnCommand(cmd::kViewDeleteProxies));
        QCOMPARE(state_->doc.Proxies().Count(), std::size_t{3});
    }

    void copyAndBrowserProxyUseTheFirstSelectedRow()
    {
        state_->doc.AddAndShow(MakeProxy("10.0.0.1", 80));
        state_->doc.AddAndShow(MakeProxy("10.0.0.2", 1080, "SOCKS5"));
        state_->doc.AddAndShow(MakeProxy("10.0.0.3", 21, "FTP"));
        SelectRows(*view_, {2, 1});

        QVERIFY(view_->OnCommand(cmd::kViewCopyProxy));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("10.0.0.2:1080@SOCKS5"));

        Answers answers;
        const auto hooks = answers.Install();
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
        QCOMPARE(answers.messages, QStringList({"Set IE Proxy Error!", "Remove IE Proxy Error!"}));
    }

    void contextMenuHoldsTheViewsCommands()
    {
        std::unique_ptr<QMenu> menu(view_->CreateContextMenu(nullptr));
        QCOMPARE(menu->title(), QStringLiteral("Proxy List"));
        QStringList items;
        for (QAction* action : menu->actions())
            items
                << (action->isSeparator()
                        ? QStringLiteral("-")
                        : QStringLiteral("%1 %2").arg(action->data().toInt()).arg(action->text()));
        QCOMPARE(items,
                 QStringList({"32789 Save Proxy Servers", "32790 Reload Proxy Servers",
                              "32791 Append Proxy Servers", "-", "32792 Add Proxy Server",
                              "32793 Edit Proxy Server", "32794 Delete Proxy Servers",
                              "32853 Copy Proxy Server to Clipboard", "-", "32795 Set IE Proxy",
                              "32818 Remove IE Proxy", "-", "32820 Check Proxy Servers"}));
        // Choosing an item runs the command: Delete with row 0 selected.
        state_->doc.AddAndShow(MakeProxy("10.0.0.1", 80));
        SelectRows(*view_, {0});
        menu->actions().at(6)->trigger();
        QCOMPARE(state_->doc.Proxies().Count(), std::size_t{0});
    }

    void contextMenuOpensAtTheMouseOrAThirdIntoTheFirstSelectedRow()
    {
        for (std::uint16_t port = 1; port <= 3; ++port)
            state_->doc.AddAndShow(MakeProxy("10.0.0.1", port));
        const auto openedAt = [this](QContextMenuEvent::Reason reason, QPoint mouse) {
            QContextMenuEvent event(reason, view_->viewport()->mapFromGlobal(mouse), mouse);
            QApplication::sendEvent(view_->viewport(), &event);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr)
                return QPoint(-1, -1);
            const QPoint at = menu->pos();
            menu->close();
            return at;
        };

        const QPoint mouse = view_->viewport()->mapToGlobal(QPoint(30, 40));
        QCOMPARE(openedAt(QContextMenuEvent::Mouse, mouse), mouse);

        SelectRows(*view_, {2, 1});
        const QRect row = view_->visualRect(view_->model()->index(1, 0));
        const QPoint third((2 * row.left() + row.right()) / 3, (2 * row.top() + row.bottom()) / 3);
        QCOMPARE(openedAt(QContextMenuEvent::Keyboard, QPoint()),
                 view_->viewport()->mapToGlobal(third));
    }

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
    std::unique_ptr<AppState> state_;
    std::unique_ptr<CTessivalView> view_;
};

QTEST_MAIN(TessivalViewTest)
#include "TessivalViewTest.moc"
