/*
 * Exercises JobMonitorWindow directly and through RunJob. Tests feed it reports (thread lines,
 * info lines, step counts, ThreadFinished) from the test thread or from worker threads, open it
 * with ShowModal or RunJob, and then check the tree, bars, info list and labels. Checks that must
 * run while the modal window is up are queued with WhenShown. Held items wait on a Gate that the
 * test opens, and a 20-second single-shot timer opens any gate still shut. Two tests push 100,000
 * or 200,000 reports through, to show that none is lost and that a 50 ms ticker still fires.
 */
#include "ui/JobMonitorWindow.h"

#include "runs/JobRunner.h"
#include "support/HeldJobItem.h"
#include "ui/InfoLineModel.h"
#include "ui/runs/RunSummary.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <mutex>
#include <thread>

using namespace tessival;
using tessival::ui::InfoLineModel;
using tessival::ui::JobMonitorWindow;
// Registers RunSummary so the QVariant captured by QSignalSpy from RunEnded can be read back with
// value<RunSummary>().
Q_DECLARE_METATYPE(tessival::ui::RunSummary)

namespace {

// Holds items in flight until the test lets them go.
class Gate {
public:
    bool IsOpen() const { return open_; }
    void Open() { open_ = true; }

private:
    // Atomic because the flag is set by Open on the event loop and read by the callbacks handed to
    // HeldJobItem, which the run may call from other threads. Nothing closes a gate again once it
    // is open.
    std::atomic<bool> open_ = false;
};

// Runs `whileOpen` on the event loop once the window is up and the workers are held.
void WhenShown(JobMonitorWindow& window, std::function<void()> whileOpen)
{
    // Parented to the window, so the timer is deleted with it. Ticks come every 10 ms until the
    // window turns visible.
    auto* poll = new QTimer(&window);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, &window, [poll, &window, whileOpen] {
        // ShowModal and RunJob show the window only after the test has called them, so early ticks
        // just return and poll again.
        if (!window.isVisible())
            return;
        // Stopped before the body runs, because the body spins nested event loops (QTRY_*, qWait,
        // processEvents) in which a live timer would fire again and run the body a second time.
        poll->stop();
        whileOpen();
    });
    poll->start();
}

} // namespace

class JobMonitorWindowTest final : public QObject {
    Q_OBJECT

private slots:
    void treeHasOneNodePerWorker()
    {
        JobMonitorWindow window;
        // With three slots the tree gets its nodes up front, before any report, labelled from 1
        // rather than from 0.
        window.SetThreadCount(3);
        window.SetRange(0, 5);
        QTreeWidget* tree = window.ThreadTree();
        QCOMPARE(tree->topLevelItemCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(tree->topLevelItem(i)->text(0), QStringLiteral("Thread #%1").arg(i + 1));
            QCOMPARE(tree->topLevelItem(i)->childCount(), 0);
        }
        // Slot 3 is one past the last of three and -1 is before the first, so both reports are
        // refused with false rather than creating a node.
        QVERIFY(!window.AddThreadLine(3, "beyond the last node"));
        QVERIFY(!window.AddThreadLine(-1, "before the first"));
        QVERIFY(window.AddThreadLine(0, "first line"));
        QVERIFY(window.AddInfoLine("info"));
        QVERIFY(window.StepCompleted(1));
        // One ThreadFinished per slot, matching SetThreadCount(3), so the run has already ended by
        // the time ShowModal is called.
        for (int i = 0; i < 3; ++i)
            window.ThreadFinished();
        // Everything ended before the window was needed: ShowModal shows what came and returns.
        window.ShowModal();
        // Reports made before ShowModal still appear afterwards: one line under node 0, one info
        // row, and the completed bar at 1.
        QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("first line"));
        QCOMPARE(window.InfoLines()->rowCount(), 1);
        QCOMPARE(window.CompletedBar()->value(), 1);
        QVERIFY(!window.IsReady()); // never shown
    }

    void onlyTheLastWorkersEndClosesTheWindow()
    {
        JobMonitorWindow window;
        Gate firstMayEnd;
        Gate secondMayEnd;
        std::atomic<int> started = 0;
        std::atomic<bool> firstEnded = false;
        std::atomic<bool> stopSeen = false;
        std::atomic<bool> returned = false;
        bool openAfterKeysAndClose = false;
        bool openAfterFirstEnded = false;
        bool stopDisabled = false;

        JobSpec spec;
        spec.title = "Checking Proxy Servers";
        spec.itemCount = 2;
        spec.threads = 2;
        spec.rangeHigh = 2;
        // Called once per item with the worker's context. The item reports a line and a step,
        // counts itself as started, and is then held until its own gate opens.
        spec.start = [&](std::uint64_t item, JobContext& context) {
            context.monitor.AddThreadLine(context.threadIndex, "item " + std::to_string(item));
            context.monitor.StepCompleted(1);
            ++started;
            // Held by item, not by slot: each slot holds one item until its gate opens. Stop
            // abandons the second while it is held.
            Gate& gate = item == 0 ? firstMayEnd : secondMayEnd;
            // Captures item by value and the monitor by reference. It records IsStopRequested only
            // for item 1, so stopSeen says whether the abandoned second item saw the stop.
            const auto seeStop = [&, item, &monitor = context.monitor] {
                if (item != 0)
                    stopSeen = monitor.IsStopRequested();
            };
            // seeStop is passed as both trailing callbacks of HeldJobItem, so whichever one the
            // run calls for item 1 records the stop state.
            return std::make_unique<test::HeldJobItem>(
                context, [&gate] { return gate.IsOpen(); }, seeStop, seeStop);
        };

        WhenShown(window, [&] {
            // Both items must be in flight, with both workers busy, before the window's reaction
            // to keys and closing is checked.
            QTRY_COMPARE_WITH_TIMEOUT(started.load(), 2, 10000);
            QCOMPARE(window.windowTitle(), QStringLiteral("Checking Proxy Servers"));
            QVERIFY(!window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
            // Enter, the close box and a plain reject leave the window open.
            QTest::keyClick(&window, Qt::Key_Return);
            QTest::keyClick(&window, Qt::Key_Enter);
            window.close();
            window.reject();
            QApplication::processEvents();
            // Return, Enter, close() and reject() must all leave the window visible while any
            // worker is still held.
            openAfterKeysAndClose = window.isVisible();

            // Lets item 0 end, so one of the two workers finishes while the other is still held.
            firstMayEnd.Open();
            QTest::qWait(300); // several drain periods
            openAfterFirstEnded = window.isVisible();
            firstEnded = true;

            // Stop is clicked while item 1 is still held. The button must disable at once, and
            // only then is the second gate opened.
            QTest::mouseClick(window.StopButton(), Qt::LeftButton);
            stopDisabled = !window.StopButton()->isEnabled();
            secondMayEnd.Open();
        });
        QTimer::singleShot(20000, &window, [&] {
            if (!returned) { // never hang the test run
                firstMayEnd.Open();
                secondMayEnd.Open();
            }
        });

        // RunJob returns only after the last worker ends and the window closes. The flags set
        // inside the lambda are checked afterwards, on the test thread.
        QVERIFY(RunJob(window, spec));
        returned = true;
        QVERIFY(firstEnded);
        QVERIFY(openAfterKeysAndClose);
        QVERIFY(openAfterFirstEnded);
        QVERIFY(stopDisabled);
        QVERIFY(stopSeen);
        QVERIFY(window.IsStopRequested());
        QVERIFY(!window.isVisible());
        // Each item called StepCompleted(1) once, so the bar ends at 2 even though the run was
        // stopped.
        QCOMPARE(window.CompletedBar()->value(), 2);
    }

    // Escape asks the run to stop and leaves the window up while workers wind down; a second
    // Escape closes it, the run's end waiting for the held worker after that.
    void escapeStopsTheRunThenCloses()
    {
        JobMonitorWindow window;
        Gate mayEnd;
        bool openAfterFirst = false;
        bool stopAfterFirst = false;
        // Starts true so the final check fails if the lambda never ran. The first two flags start
        // false for the same reason.
        bool openAfterSecond = true;

        JobSpec spec;
        spec.title = "Checking Proxy Servers";
        spec.itemCount = 1;
        spec.threads = 1;
        spec.rangeHigh = 1;
        spec.start = [&](std::uint64_t, JobContext& context) {
            // Only the readiness check is given, so the item ends when mayEnd opens or when the
            // stop abandons it.
            return std::make_unique<test::HeldJobItem>(context,
                                                       [&mayEnd] { return mayEnd.IsOpen(); });
        };
        WhenShown(window, [&] {
            QTest::keyClick(&window, Qt::Key_Escape);
            openAfterFirst = window.isVisible();
            stopAfterFirst = window.IsStopRequested() && !window.StopButton()->isEnabled();
            QTest::keyClick(&window, Qt::Key_Escape);
            openAfterSecond = window.isVisible();
            // The item is left waiting: the stop, not its own end, must finish it.
        });
        QTimer::singleShot(20000, &window, [&] { mayEnd.Open(); }); // never hang the test run

        QVERIFY(RunJob(window, spec));
        QVERIFY(openAfterFirst);
        QVERIFY(stopAfterFirst);
        QVERIFY(!openAfterSecond);
    }

    // The last item waits on its 45 s timeout while the others answered at once: the window
    // says the time that timeout may still take, not "0:00".
    void timeLeftWaitsForTheItemInFlight()
    {
        JobMonitorWindow window;
        Gate lastMayEnd;
        std::atomic<bool> returned = false;
        QString shown;

        JobSpec spec;
        spec.title = "Checking Proxy Servers";
        spec.itemCount = 3;
        spec.threads = 2;
        spec.rangeHigh = 3;
        // Each item may take up to 45 s, and the remaining-time estimate must count that for the
        // item still in flight.
        spec.itemSeconds = 45.0;
        spec.start = [&](std::uint64_t item, JobContext& context) -> std::unique_ptr<JobItem> {
            // Items 0 and 1 report their step and return nullptr, which is taken as done at once.
            // Only item 2 is held.
            if (item != 2) {
                context.monitor.StepCompleted(1);
                return nullptr;
            }
            // The held item reports its step through the trailing callback, so the completed count
            // reaches 3 only when it ends.
            return std::make_unique<test::HeldJobItem>(
                context, [&] { return lastMayEnd.IsOpen(); },
                [&monitor = context.monitor] { monitor.StepCompleted(1); });
        };
        WhenShown(window, [&] {
            // Waits until the rate label shows a remaining time at all, then keeps that text for
            // the check after the run.
            QTRY_VERIFY_WITH_TIMEOUT(window.RateLabel()->text().contains(QStringLiteral("left")),
                                     10000);
            shown = window.RateLabel()->text();
            lastMayEnd.Open();
        });
        QTimer::singleShot(20000, &window, [&] {
            if (!returned)
                lastMayEnd.Open();
        });
        QVERIFY(RunJob(window, spec));
        returned = true;
        // The match needs "about 0:4x left" at the end, meaning 40 to 49 seconds. For example, 45
        // s minus the second or so already spent gives "about 0:44 left", while "0:00" would fail.
        QVERIFY2(QRegularExpression(QStringLiteral("about 0:4\\d left$")).match(shown).hasMatch(),
                 qPrintable(shown));
    }

    void manyWorkersAndItemsLoseNoReport()
    {
        constexpr std::uint64_t kItems = 100000;
        constexpr std::uint32_t kWorkers = 500;
        JobMonitorWindow window;
        JobSpec spec;
        spec.title = "Synthetic";
        spec.itemCount = kItems;
        spec.threads = kWorkers;
        spec.rangeHigh = kItems;
        // Every item sends the same text to its worker's node and to the info list, then counts
        // one completed and one failed or succeeded.
        spec.start = [](std::uint64_t item, JobContext& context) -> std::unique_ptr<JobItem> {
            const std::string text = std::to_string(item);
            context.monitor.AddThreadLine(context.threadIndex, text);
            context.monitor.AddInfoLine(text);
            context.monitor.StepCompleted(1);
            // Items 0, 3, …, 99999 fail, which is 33,334 of them, matching (100000 + 2) / 3 below.
            if (item % 3 == 0)
                context.monitor.StepFailed(1);
            else
                context.monitor.StepSuccess(1);
            return nullptr;
        };

        // The event loop keeps answering while the run lasts.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);

        QVERIFY(RunJob(window, spec));
        // One node per worker: 500 nodes, each made because its worker reported.
        QCOMPARE(window.ThreadTree()->topLevelItemCount(), int(kWorkers));
        QCOMPARE(window.CompletedBar()->value(), int(kItems));
        QCOMPARE(window.FailedBar()->value(), int((kItems + 2) / 3));
        QCOMPARE(window.SuccessBar()->value() + window.FailedBar()->value(), int(kItems));
        // Every info line arrived; the list keeps the newest of them.
        QCOMPARE(window.InfoLines()->TotalLines(), kItems);
        QCOMPARE(window.InfoLines()->rowCount(), int(InfoLineModel::kDefaultKeptLines));
        // The completed bar shows thousands separators and a percentage.
        QCOMPARE(window.CompletedBar()->text(), QStringLiteral("100,000 / 100,000 (100%)"));

        // Every item once, and each worker's lines in the order it took its items.
        std::vector<bool> seen(kItems, false);
        for (int node = 0; node < window.ThreadTree()->topLevelItemCount(); ++node) {
            QTreeWidgetItem* worker = window.ThreadTree()->topLevelItem(node);
            // Starts at -1 so that item 0, the lowest, passes the first increasing-order check.
            long previous = -1;
            for (int line = 0; line < worker->childCount(); ++line) {
                const long item = worker->child(line)->text(0).toLong();
                QVERIFY(item > previous);
                previous = item;
                // No item may show up under two nodes. With the all_of check below, each of the
                // 100,000 items appears exactly once in the tree.
                QVERIFY(!seen[static_cast<std::size_t>(item)]);
                seen[static_cast<std::size_t>(item)] = true;
            }
        }
        QVERIFY(std::all_of(seen.begin(), seen.end(), [](bool s) { return s; }));
        QVERIFY(ticks > 0);
    }

    // The new engine's shape: thousands of slots, of which only some ever report.
    void twentyThousandSlotsGetNodesOnlyWhenTheyReport()
    {
        constexpr int kSlots = 20000;
        constexpr int kThreads = 4;
        constexpr int kItemsPerSlot = 20;
        JobMonitorWindow window;
        window.SetTitle("Checking Proxy Servers");
        window.SetThreadCount(kSlots);
        // Only the 10,000 even slots report 20 items each, so the range is 10,000 × 20 = 200,000.
        window.SetRange(0, kSlots / 2 * kItemsPerSlot);
        // Nodes are made on a slot's first report, so a tree of 20,000 slots starts empty.
        QCOMPARE(window.ThreadTree()->topLevelItemCount(), 0);

        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&window, t] {
                // Slots taken from the highest down, so nodes are made out of order.
                for (int slot = kSlots - 1 - t; slot >= 0; slot -= kThreads) {
                    if (slot % 2 == 0) { // the odd slots stay idle
                        for (int item = 0; item < kItemsPerSlot; ++item) {
                            window.AddThreadLine(slot, "item " + std::to_string(item));
                            window.AddInfoLine(std::to_string(slot) + "/" + std::to_string(item));
                            window.StepCompleted(1);
                            window.StepSuccess(1);
                        }
                    }
                    // Called for every slot, idle or not, 20,000 times in all. The last call ends
                    // the modal loop that ShowModal started, so the joins below do not block.
                    window.ThreadFinished();
                }
            });
        }
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        // The spy is set up before ShowModal so it catches the one RunEnded emission.
        QSignalSpy ended(&window, &JobMonitorWindow::RunEnded);
        window.ShowModal();
        for (std::thread& thread : threads)
            thread.join();

        QTreeWidget* tree = window.ThreadTree();
        QCOMPARE(tree->topLevelItemCount(), kSlots / 2);
        // Slot 1 is odd and never reported, so it has no node.
        QCOMPARE(window.ThreadNode(1), nullptr);
        QCOMPARE(window.LinesPerNode(), JobMonitorWindow::kMinNodeLines);
        // Twice the budget came in; what is kept stays near it.
        QVERIFY(window.ThreadLineCount() <= 2 * JobMonitorWindow::kThreadLineBudget);
        int trimmed = 0;
        for (int node = 0; node < tree->topLevelItemCount(); ++node) {
            QTreeWidgetItem* item = tree->topLevelItem(node);
            // Node n belongs to slot 2n, shown 1-based: node 0 is "Thread #1" and node 1 is
            // "Thread #3". Nodes stay in slot order even though they were made from the highest
            // slot down.
            QCOMPARE(item->text(0), QStringLiteral("Thread #%1").arg(2 * node + 1));
            // The newest lines, in the order they came.
            QVERIFY(item->childCount() >= int(JobMonitorWindow::kMinNodeLines));
            // A node counts as trimmed when it kept fewer than its 20 lines. At least one must be,
            // since more lines came in than the tree keeps.
            trimmed += item->childCount() < kItemsPerSlot ? 1 : 0;
            // The kept lines are the newest ones, in order. A node keeping 5 lines must read "item
            // 15" through "item 19".
            for (int line = 0; line < item->childCount(); ++line)
                QCOMPARE(item->child(line)->text(0),
                         QStringLiteral("item %1").arg(kItemsPerSlot - item->childCount() + line));
        }
        QVERIFY(trimmed > 0);
        QCOMPARE(window.InfoLines()->TotalLines(), std::uint64_t{kSlots / 2 * kItemsPerSlot});
        QCOMPARE(window.InfoLines()->rowCount(), int(InfoLineModel::kDefaultKeptLines));
        QCOMPARE(window.CompletedBar()->text(), QStringLiteral("200,000 / 200,000 (100%)"));

        QCOMPARE(ended.size(), 1);
        // The first argument of the one RunEnded emission carries the run's totals.
        const auto summary = ended.at(0).at(0).value<tessival::ui::RunSummary>();
        QCOMPARE(summary.completed, std::uint64_t{200000});
        QCOMPARE(summary.success, std::uint64_t{200000});
        QVERIFY(!summary.stopped);
        QVERIFY(ticks > 0);
    }

    void infoListFollowsTheNewestLineUnlessScrolledUp()
    {
        JobMonitorWindow window;
        window.SetThreadCount(1);
        window.SetRange(0, 10);
        bool followed = false;
        bool stayedPut = false;
        bool barsShowNumbers = false;
        WhenShown(window, [&] {
            QScrollBar* scroll = window.InfoView()->verticalScrollBar();
            // 300 lines go in while the view sits at the bottom, so it should follow them.
            for (int i = 0; i < 300; ++i)
                window.AddInfoLine("line " + std::to_string(i));
            window.StepCompleted(4);
            QTRY_VERIFY_WITH_TIMEOUT(window.InfoLines()->rowCount() == 300, 5000);
            QApplication::processEvents();
            // maximum() > 0 makes sure the list overflows the view, so "at the bottom" means
            // something.
            followed = scroll->maximum() > 0 && scroll->value() == scroll->maximum();
            // With a range of 0 to 10 and 4 completed, the bar reads "4 / 10 (40%)".
            barsShowNumbers = window.CompletedBar()->text() == QStringLiteral("4 / 10 (40%)");

            scroll->setValue(0); // the user reads from the top
            for (int i = 300; i < 400; ++i)
                window.AddInfoLine("line " + std::to_string(i));
            QTRY_VERIFY_WITH_TIMEOUT(window.InfoLines()->rowCount() == 400, 5000);
            QApplication::processEvents();
            // After the user scrolled to the top, 100 more rows must not move the view.
            stayedPut = scroll->value() == 0;
            // The only worker finishes here, which lets ShowModal return.
            window.ThreadFinished();
        });
        window.ShowModal();
        QVERIFY(followed);
        QVERIFY(stayedPut);
        QVERIFY(barsShowNumbers);
        // The one column fills the pane.
        QCOMPARE(window.InfoView()->columnWidth(0), window.InfoView()->viewport()->width());
    }
};

QTEST_MAIN(JobMonitorWindowTest)
#include "JobMonitorWindowTest.moc"
