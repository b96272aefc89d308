// The History panel: hidden at first, opened from the View menu, it plots the selected entry's
// kept checks; the list shows the same numbers in its history columns.
#include "ui/history/HistoryPanel.h"

#include "DesktopFixture.h"
#include "UiTestSupport.h"
#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "history/CheckHistory.h"
#include "store/OpenStore.h"
#include "ui/CMainFrame.h"
#include "ui/CTessivalApp.h"
#include "ui/CTessivalView.h"
#include "ui/ProxyListModel.h"
#include "ui/widgets/UiHooks.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <ctime>

using namespace tessival;
using namespace tessival::ui;
using tessival::test::MakeProxy;

// The one slot starts the whole desktop program on a home folder whose settings and history are
// written beforehand.
class HistoryPanelTest final : public QObject {
    Q_OBJECT

private slots:
    // The plotted times below are UTC milliseconds as the axis places them in a UTC zone.
    void initTestCase()
    {
        // tzset makes the C library pick up the new TZ in this process, not only in children.
        qputenv("TZ", "UTC");
        tzset();
    }

    void plotsTheSelectedEntrysChecks()
    {
        test::DesktopFixture desktop;
        const ProxyServer unchecked = MakeProxy("127.0.0.1", 3128);
        const ProxyServer checked = MakeProxy("127.0.0.1", 8080);
        {
            AppState state;
            QVERIFY(state.doc.Store().AddNew(unchecked));
            QVERIFY(state.doc.Store().AddNew(checked));
            QVERIFY(SaveSettings(desktop.Home() / kSettingsFileName, state));
            std::string note;
            auto store = OpenStore(desktop.Home().Path(), note);
            QVERIFY(store && CreateHistoryTables(*store));
            // Three checks of the 8080 entry: working in 0.5 s, refused, working in 1.25 s; the
            // 3128 entry has none.
            const HistoryBatch batch = {
                {checked, {1'700'000'000, ProxyStatus::Working, 0.5, "", "elite", "", 0}},
                {checked, {1'700'003'600, ProxyStatus::NotConnected, 0, "refused", "", "", 1}},
                {checked, {1'700'007'200, ProxyStatus::Working, 1.25, "", "elite", "", 0}}};
            QVERIFY(AppendHistory(*store, batch, HistoryOptions{}, 1'700'007'200));
        }
        auto app = desktop.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->show();
        HistoryPanel* panel = frame->HistoryPane();
        QVERIFY(panel);
        // The panel exists from start-up but stays hidden until its View menu item is used.
        QVERIFY(!panel->isVisible());

        QAction* toggle = nullptr;
        // The toggle is found by menu and item text, mnemonics included.
        for (QAction* menu : frame->menuBar()->actions()) {
            if (menu->text() == QStringLiteral("&View")) {
                for (QAction* item : menu->menu()->actions()) {
                    if (item->text() == QStringLiteral("&History Panel"))
                        toggle = item;
                }
            }
        }
        QVERIFY(toggle);
        toggle->trigger();
        QVERIFY(panel->isVisible());

        CTessivalView* view = frame->View();
        // Row 1 is the checked entry, added second.
        test::SelectRows(*view, {1});
        const QList<QPointF> working = panel->WorkingPoints();
        QCOMPARE(working.size(), 2);
        // x is the check time in seconds times 1000; y is the check time in seconds.
        QCOMPARE(working[0], QPointF(1'700'000'000'000.0, 0.5));
        QCOMPARE(working[1], QPointF(1'700'007'200'000.0, 1.25));
        // A failed check is plotted at a time of 0.
        QCOMPARE(panel->FailurePoints(), QList<QPointF>({QPointF(1'700'003'600'000.0, 0.0)}));
        // A failed point tells when (in UTC, as every time here) and why.
        QCOMPARE(panel->FailureReasonAt(panel->FailurePoints().front().x()),
                 QStringLiteral("2023-11-14 23:13:20 UTC: refused"));
        // Two of three checks worked; 2/3 is shown rounded to 67%.
        QVERIFY2(panel->NumbersText().contains(QStringLiteral("working 2/3 (67%)")),
                 qPrintable(panel->NumbersText()));
        // The latest check worked, so the failure run is 0.
        QVERIFY(panel->NumbersText().contains(QStringLiteral("consecutive failures 0")));

        // The list shows the same numbers; an entry never checked shows none.
        ProxyListModel* model = view->ListModel();
        QCOMPARE(model->index(1, ProxyListModel::SuccessRate).data().toString(),
                 QStringLiteral("2/3 (67%)"));
        // The median of the two working times, 0.5 and 1.25, is 0.875, shown as 0.9; the refused
        // check is not counted.
        QCOMPARE(model->index(1, ProxyListModel::MedianTime).data().toString(),
                 QStringLiteral("0.9"));
        QCOMPARE(model->index(0, ProxyListModel::SuccessRate).data().toString(), QString());

        test::SelectRows(*view, {0});
        QVERIFY(panel->WorkingPoints().isEmpty());
        QVERIFY(panel->FailurePoints().isEmpty());
        QVERIFY(panel->NumbersText().contains(QStringLiteral("No checks yet")));
        // With no checks the clear button is disabled.
        QVERIFY(!panel->ClearButton()->isEnabled());

        // Clearing asks first; agreed, the entry's checks and its numbers in the list go.
        QStringList questions;
        // The first click is declined, so nothing may be cleared by it.
        bool agree = false;
        UiTestHooks hooks;
        hooks.question = [&](const QString& text) {
            questions << text;
            return agree;
        };
        const ScopedUiTestHooks scoped(std::move(hooks));
        test::SelectRows(*view, {1});
        QVERIFY(panel->ClearButton()->isEnabled());
        panel->ClearButton()->click();
        // Declined: both working points remain.
        QCOMPARE(panel->WorkingPoints().size(), 2);
        agree = true;
        panel->ClearButton()->click();
        QCOMPARE(questions.size(), 2);
        // The question names the entry as address:port@type.
        QVERIFY(questions[0].contains(QStringLiteral("127.0.0.1:8080@HTTP")));
        QVERIFY(panel->WorkingPoints().isEmpty());
        QVERIFY(panel->FailurePoints().isEmpty());
        // The list's history column empties with the panel.
        QCOMPARE(model->index(1, ProxyListModel::SuccessRate).data().toString(), QString());
    }
};

QTEST_MAIN(HistoryPanelTest)
#include "HistoryPanelTest.moc"
