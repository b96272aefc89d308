/*
 * Drives the whole application through test::DesktopFixture. Each test calls Start, which hands
 * the fixture a RecordingBrowserProxy kept in browserProxy_. The test then issues commands through
 * CMainFrame::OnCommand or its actions and checks the frame, its docks, the document, the settings
 * written on close, and what reached the UI hooks. init builds a fresh fixture and installs hooks
 * that record messages, dialog titles and label texts, file-dialog details and questions in place
 * of showing anything. Dialogs are always rejected; questions and URL opens are answered from
 * answerYes_ and urlOpens_. cleanup drops the hooks, then the fixture, then three of the recorded
 * lists.
 */
#include "DesktopFixture.h"
#include "UiTestSupport.h"
#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "runs/JobRunner.h"
#include "support/HeldJobItem.h"
#include "ui/CCoolBar.h"
#include "ui/CMainFrame.h"
#include "ui/CTessivalApp.h"
#include "ui/CTessivalView.h"
#include "ui/JobMonitorWindow.h"
#include "ui/WindowPlacement.h"
#include "ui/widgets/CommandIds.h"
#include "ui/widgets/CommandTarget.h"
#include "ui/widgets/StatusNote.h"
#include "ui/widgets/UiHooks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <chrono>
#include <csignal>
#include <thread>

using namespace tessival;
using namespace tessival::ui;
using tessival::test::MakeProxy;
using tessival::test::RecordingBrowserProxy;

namespace {

// A bar control that records the commands forwarded to it.
class RecordingList final : public QWidget, public CommandTarget {
public:
    // Command ids in the order they arrived, compared whole by the forwarding test.
    std::vector<int> received;
    bool OnCommand(int id) override
    {
        received.push_back(id);
        // True reports the command as handled.
        return true;
    }
};

} // namespace

class MainFrameTest final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        desktop_ = std::make_unique<test::DesktopFixture>();
        messages_.clear();
        // Each hook records what the frame would have shown and returns a fixed answer, so no
        // window waits for input.
        UiTestHooks hooks;
        hooks.message = [this](const QString& text) { messages_ << text; };
        hooks.dialog = [this](QDialog& dialog) {
            dialogs_ << dialog.windowTitle();
            // For file dialogs it also records the title, the starting folder, the text of the
            // file-name box and the width. "?" stands in when the dialog has no child named
            // fileNameEdit.
            if (const auto* files = qobject_cast<QFileDialog*>(&dialog)) {
                const auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                fileDialogs_ << QStringLiteral("%1 in %2 named %3, %4 wide")
                                    .arg(files->windowTitle(), files->directory().absolutePath(),
                                         name ? name->text() : QStringLiteral("?"))
                                    .arg(files->width());
            }
            for (const QLabel* label : dialog.findChildren<QLabel*>())
                dialogTexts_ << label->text();
            // Every dialog is rejected, so the Add, Edit and About dialogs change nothing in the
            // document.
            return int(QDialog::Rejected);
        };
        hooks.url = [this](const QString&) { return urlOpens_; };
        hooks.question = [this](const QString& text) {
            questions_ << text;
            return answerYes_;
        };
        // Kept in hooks_ so the hooks stay installed until cleanup resets it.
        hooks_ = std::make_unique<ScopedUiTestHooks>(std::move(hooks));
    }
    void cleanup()
    {
        hooks_.reset();
        desktop_.reset();
        dialogs_.clear();
        dialogTexts_.clear();
        fileDialogs_.clear();
    }

    // Open, Save and Import start in the data folder with the list's pattern in the name box.
    void fileDialogsOpenInTheDataFolder()
    {
        auto app = Start();
        CMainFrame* frame = app->MainFrame();
        // Each of the three commands opens a file dialog, which the hook records and rejects.
        for (int id : {cmd::kOpen, cmd::kSave, cmd::kImport})
            frame->OnCommand(id);
        const QString home =
            QDir(QString::fromStdString(desktop_->Home().Path().string())).absolutePath();
        // All three must start in the fixture's home folder at 900 wide. Open and Save prefill
        // "*.tvw", while Import leaves the name box empty.
        QCOMPARE(fileDialogs_,
                 QStringList({QStringLiteral("Open in %1 named *.tvw, 900 wide").arg(home),
                              QStringLiteral("Save in %1 named *.tvw, 900 wide").arg(home),
                              QStringLiteral("Import in %1 named , 900 wide").arg(home)}));
    }

    void firstStartShowsTheDefaults()
    {
        auto app = Start();
        CMainFrame* frame = app->MainFrame();
        QCOMPARE(frame->windowTitle(), QStringLiteral("Tessival"));
        QVERIFY(frame->isVisible());
        // On first start the frame is maximized and still keeps a normal geometry to restore to.
        QVERIFY(frame->windowState().testFlag(Qt::WindowMaximized));
        QCOMPARE(frame->PendingShowCommand(), kNoPendingShow);
        // QRect built from two inclusive corners: from (111,50) to (729,499) is 619 × 450.
        QCOMPARE(frame->normalGeometry(), QRect(QPoint(111, 50), QPoint(729, 499)));
        QCOMPARE(frame->dockWidgetArea(frame->WorkspaceBar()), Qt::LeftDockWidgetArea);
        QCOMPARE(frame->dockWidgetArea(frame->DownloadBar()), Qt::BottomDockWidgetArea);
        QCOMPARE(frame->dockWidgetArea(frame->ScanBar()), Qt::BottomDockWidgetArea);
        QVERIFY(!frame->WorkspaceBar()->isHidden());
        QVERIFY(!frame->DownloadBar()->isHidden());
        QVERIFY(frame->ScanBar()->isHidden());
        QCOMPARE(frame->toolBarArea(frame->ToolBar()), Qt::TopToolBarArea);
        QCOMPARE(frame->WorkspaceBar()->windowTitle(), QStringLiteral("Workspace"));
        QCOMPARE(frame->DownloadBar()->windowTitle(), QStringLiteral("Download Proxy Servers"));
        QCOMPARE(frame->ScanBar()->windowTitle(), QStringLiteral("Scan Proxy Servers"));
        // A fresh state comes with eight check resources and an empty proxy list.
        QCOMPARE(app->State().checkResources.size(), std::size_t{8});
        QCOMPARE(app->State().doc.Store().Count(), std::size_t{0});
        QCOMPARE(frame->View()->columnWidth(6), 138);
    }

    void closeAndStartAgainRestoresListsOptionsAndLayout()
    {
        std::string savedAtFirstClose;
        {
            auto app = Start();
            AppState& state = app->State();
            CMainFrame* frame = app->MainFrame();
            // An entry with credentials, whose result (Working, 0.7) is stored afterwards through
            // UpdateResult, must survive the restart.
            ProxyServer working = MakeProxy("10.0.0.1", 3128, "SOCKS5");
            working.user = "alice";
            working.password = "pw";
            QVERIFY(state.doc.AddAndShow(working));
            working.status = ProxyStatus::Working;
            working.time = 0.7;
            QVERIFY(state.doc.Store().UpdateResult(working));
            QVERIFY(state.doc.AddAndShow(MakeProxy("10.0.0.2", 80)));
            // Leaves one ticked entry, which the second start checks through CountTicked.
            QVERIFY(state.doc.SetTickedAt(1, 1));
            state.webResources.AppendLoaded({"list", "http://127.0.0.1:1/list.txt", ""});
            state.general.timedCheckIntervalMinutes = 30;
            CheckOptions check = state.doc.GetCheckOptions();
            check.threads = 7;
            state.doc.SetCheckOptions(check, state.doc.ActiveChecks());

            // Layout changes made before exit: a wider column 6, the workspace bar hidden, the
            // download bar floating, and a normal 700 × 500 window at (40,60).
            frame->View()->setColumnWidth(6, 200);
            frame->OnCommand(cmd::kToggleWorkspaceBar);
            frame->DownloadBar()->setFloating(true);
            frame->showNormal();
            frame->setGeometry(40, 60, 700, 500);
            // Exit must finish the close sequence and hide the frame before the block ends.
            QVERIFY(frame->OnCommand(cmd::kExit));
            QVERIFY(frame->CloseSequenceDone());
            QVERIFY(!frame->isVisible());
            // Encoded after the close, so the string is what the close itself saved. The file on
            // disk must match it.
            savedAtFirstClose = EncodeSettings(state);
        }
        QCOMPARE(desktop_->Home().Read(kSettingsFileName), savedAtFirstClose);
        QSettings profile{QLatin1String(kSettingsOrganization),
                          QLatin1String(kSettingsApplication)};
        const WindowPlacement placement = ReadWindowPlacement(profile);
        QCOMPARE(placement.showCmd, kShowNormal);
        QCOMPARE(placement.normalLeft, 40);
        QCOMPARE(placement.normalTop, 60);
        // The placement stores edges, not sizes: 40 + 700 = 740 and 60 + 500 = 560.
        QCOMPARE(placement.normalRight, 740);
        QCOMPARE(placement.normalBottom, 560);

        auto app = Start();
        CMainFrame* frame = app->MainFrame();
        // The second start must decode exactly the settings the first one wrote.
        QCOMPARE(EncodeSettings(app->State()), savedAtFirstClose);
        QCOMPARE(app->State().doc.Store().CountTicked(), std::size_t{1});
        // Column 5 shows the stored check time of 0.7.
        QCOMPARE(frame->View()->model()->index(0, 5).data().toString(), QStringLiteral("0.7"));
        QCOMPARE(frame->View()->columnWidth(6), 200);
        QVERIFY(frame->WorkspaceBar()->isHidden());
        QVERIFY(!frame->Action(cmd::kToggleWorkspaceBar)->isChecked());
        QVERIFY(frame->DownloadBar()->isFloating());
        QVERIFY(!frame->windowState().testFlag(Qt::WindowMaximized));
        // The stored edges give back the 700 × 500 window at (40,60), not maximized.
        QCOMPARE(frame->geometry(), QRect(40, 60, 700, 500));
        frame->close();
        // A plain close with nothing changed rewrites the same settings.
        QCOMPARE(desktop_->Home().Read(kSettingsFileName), savedAtFirstClose);
    }

    void editAndToolCommandsAreForwardedByTheControlsOwnIds()
    {
        auto app = Start();
        CMainFrame* frame = app->MainFrame();
        AppState& state = app->State();
        state.doc.AddAndShow(MakeProxy("10.0.0.1", 80));
        state.doc.AddAndShow(MakeProxy("10.0.0.2", 8080));
        frame->View()->selectRow(1);

        frame->Action(cmd::kCopyProxy)->trigger();
        // The copied form is address:port@type, with HTTP for an entry made without a type.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("10.0.0.2:8080@HTTP"));
        frame->Action(cmd::kSetBrowserProxy)->trigger();
        frame->OnCommand(cmd::kRemoveBrowserProxy);
        // Only address:port reaches the browser proxy, and the remove command is counted once.
        QCOMPARE(browserProxy_->set, std::vector<std::string>{"10.0.0.2:8080"});
        QCOMPARE(browserProxy_->removed, 1);
        frame->OnCommand(cmd::kAddProxy);
        frame->OnCommand(cmd::kEditProxy);
        frame->OnCommand(cmd::kTrayAbout);
        QCOMPARE(dialogs_,
                 QStringList({"Add Proxy Server", "Edit Proxy Server", "About Tessival"}));
        // TESSIVAL_VERSION is a string macro joined to the literal at compile time.
        QVERIFY(dialogTexts_.contains(QStringLiteral("Tessival Version " TESSIVAL_VERSION)));
        frame->Action(cmd::kDeleteProxy)->trigger();
        // Delete asks first, and answerYes_ is true by default, so one of the two entries goes.
        QCOMPARE(state.doc.Store().Count(), std::size_t{1});
        QCOMPARE(questions_, QStringList({"Delete the selected proxy server from the list?"}));
        questions_.clear();

        auto* downloads = new RecordingList;
        auto* scans = new RecordingList;
        // Only the download and scan controls are given. The first slot gets nullptr.
        frame->InstallBarControls(nullptr, downloads, scans);
        for (int id : {cmd::kAddWebResource, cmd::kEditWebResource, cmd::kDeleteWebResource,
                       cmd::kDownloadProxies, cmd::kAddScanTask, cmd::kEditScanTask,
                       cmd::kDeleteScanTask, cmd::kScanProxies})
            frame->Action(id)->trigger();
        // Four commands reach each control, in trigger order, under the literal ids listed.
        QCOMPARE(downloads->received, (std::vector<int>{32780, 32781, 32782, 32819}));
        QCOMPARE(scans->received, (std::vector<int>{32786, 32787, 32788, 32829}));

        // Delete All asks first; No keeps the list.
        answerYes_ = false;
        // The one remaining entry makes the question use "the only proxy server". No leaves the
        // count at 1.
        frame->OnCommand(cmd::kDeleteAllProxies);
        QCOMPARE(state.doc.Store().Count(), std::size_t{1});
        answerYes_ = true;
        frame->OnCommand(cmd::kDeleteAllProxies);
        QCOMPARE(state.doc.Store().Count(), std::size_t{0});
        QCOMPARE(questions_, QStringList({"Delete the only proxy server from the list?",
                                          "Delete the only proxy server from the list?"}));
        frame->OnCommand(cmd::kDeleteAllProxies); // on an empty list: nothing, no question
        QCOMPARE(questions_.size(), 2);
        // None of these commands fell back to a message.
        QVERIFY(messages_.isEmpty());
    }

    // Selection commands follow the selection; F1 tells where the help is when nothing opens it.
    // Not working is every status but Working, never-checked entries included; it is asked
    // first, and the count beside the filter is the list's own afterwards.
    void deleteNotWorkingAsksAndKeepsTheCountsRight()
    {
        auto app = Start();
        CMainFrame* frame = app->MainFrame();
        AppState& state = app->State();
        questions_.clear();
        ProxyServer working = MakeProxy("10.0.0.1", 80);
        working.status = ProxyStatus::Working;
        ProxyServer failing = MakeProxy("10.0.0.2", 80);
        failing.status = ProxyStatus::NotConnected;
        for (const ProxyServer& entry : {working, failing, MakeProxy("10.0.0.3", 80)})
            state.doc.Store().AddLoaded(entry);
        const auto* counts = frame->findChild<QLabel*>(QStringLiteral("rowCountLabel"));
        QVERIFY(counts);
        QCOMPARE(counts->text(), QStringLiteral("3 proxies"));

        // The 2 are the failing entry and the never-checked one. Only the Working entry stays.
        const QString question = QStringLiteral("Delete the 2 proxy servers that are not working "
                                                "(failed, or not checked yet) from the list?");
        answerYes_ = false;
        frame->Action(cmd::kDeleteNotWorking)->trigger();
        QCOMPARE(state.doc.Store().Count(), std::size_t{3});
        answerYes_ = true;
        frame->Action(cmd::kDeleteNotWorking)->trigger();
        QCOMPARE(questions_, QStringList({question, question}));
        QCOMPARE(state.doc.Store().Count(), std::size_t{1});
        // The label is singular for one entry.
        QCOMPARE(counts->text(), QStringLiteral("1 proxy"));
        frame->Action(cmd::kDeleteNotWorking)->trigger(); // nothing left to delete: no question
        QCOMPARE(questions_.size(), 2);

        // A deletion by the Delete key leaves "N proxies", never "N-1 of N shown".
        state.doc.AddAndShow(MakeProxy("10.0.0.4", 80));
        state.doc.AddAndShow(MakeProxy("10.0.0.5", 80));
        frame->View()->selectRow(1);
        // The list holds three entries here (the survivor plus two added), so deleting one leaves
        // "2 proxies".
        frame->Action(cmd::kDeleteProxy)->trigger();
        QCOMPARE(counts->text(), QStringLiteral("2 proxies"));
    }

    void importSaysWhatItDidInTheStatusBar()
    {
        auto app = Start();
        CMainFrame* frame = app->MainFrame();
        // Three addresses with one repeated, so two are new on the first import.
        const auto file = desktop_->Home().Write(
            "list.txt", "127.0.0.1:8080\n127.0.0.2:8080 and 127.0.0.1:8080 again\n");
        UiTestHooks hooks;
        // Open dialogs return the written file and save dialogs return nothing, so only imports
        // get a path.
        hooks.file = [&file](const QString&, bool forSaving) {
            return forSaving ? QString() : QString::fromStdString(file.string());
        };
        const ScopedUiTestHooks installed(std::move(hooks));
        frame->OnCommand(cmd::kImport);
        QCOMPARE(app->State().doc.Store().Count(), std::size_t{2});
        const QString said = tessival::ui::StatusNote(frame);
        // Only the start and end of the note are fixed; the skipped count between them is left
        // open.
        QVERIFY2(said.startsWith(QStringLiteral("Imported 2 new, ")) &&
                     said.endsWith(QStringLiteral(" skipped from list.txt")),
                 qPrintable(said));
        // Every address is already in the list, so the second import adds none.
        frame->OnCommand(cmd::kImport); // the same again: nothing new
        QVERIFY2(tessival::ui::StatusNote(frame).startsWith(QStringLiteral("Imported 0 new")),
                 qPrintable(tessival::ui::StatusNote(frame)));
    }

    void selectionCommandsAndHelpWithoutAHandler()
    {
        auto app = Start();
        CMainFrame* frame = app->MainFrame();
        const int needSelection[] = {cmd::kEditProxy, cmd::kDeleteProxy, cmd::kCopyProxy,
                                     cmd::kSetBrowserProxy};
        // Each of these four actions needs a selected row: disabled with none, enabled after
        // selectRow, disabled again after clearSelection.
        for (int id : needSelection)
            QVERIFY(!frame->Action(id)->isEnabled());
        app->State().doc.AddAndShow(MakeProxy("10.0.0.1", 80));
        frame->View()->selectRow(0);
        for (int id : needSelection)
            QVERIFY(frame->Action(id)->isEnabled());
        frame->View()->clearSelection();
        for (int id : needSelection)
            QVERIFY(!frame->Action(id)->isEnabled());

        QCOMPARE(frame->Action(cmd::kHelp)->shortcut(), QKeySequence(Qt::Key_F1));
        // With the URL hook answering false, help falls back to a message naming Help.html.
        urlOpens_ = false;
        frame->Action(cmd::kHelp)->trigger();
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_.at(0).contains(QStringLiteral("Help.html")),
                 qPrintable(messages_.at(0)));
        // init does not reset urlOpens_, so the default is put back for later tests.
        urlOpens_ = true;
    }

    void menusToolbarAndViewToggles()
    {
        auto app = Start();
        CMainFrame* frame = app->MainFrame();
        QStringList menus;
        for (QAction* action : frame->menuBar()->actions())
            menus << action->text();
        QCOMPARE(menus, QStringList({"&File", "&Edit", "&View", "&Check", "&Tool", "&Help"}));

        QList<int> buttons;
        for (QAction* action : frame->ToolBar()->actions())
            buttons << (action->isSeparator() ? 0 : action->data().toInt());
        QCOMPARE(buttons, QList<int>({cmd::kOpen, cmd::kSave, 0, cmd::kAddProxy, cmd::kEditProxy,
                                      cmd::kDeleteProxy, cmd::kCopyProxy, cmd::kSetBrowserProxy, 0,
                                      cmd::kCheckAll, cmd::kDownloadProxies, cmd::kScanProxies, 0,
                                      cmd::kOptions, 0, cmd::kHomePage, cmd::kHelp}));
        // Every button has an icon. The failure message names the id that lacks one.
        for (int id : buttons) {
            if (id != 0)
                QVERIFY2(!frame->Action(id)->icon().isNull(), qPrintable(QString::number(id)));
        }
        QCOMPARE(frame->Action(cmd::kOptions)->statusTip(),
                 QStringLiteral("Set general, check, download and scan properties "));
        QCOMPARE(frame->Action(cmd::kOpen)->toolTip(), QStringLiteral("Open"));

        QAction* scanToggle = frame->Action(cmd::kToggleScanBar);
        QVERIFY(!scanToggle->isChecked());
        scanToggle->trigger();
        QVERIFY(!frame->ScanBar()->isHidden());
        QVERIFY(scanToggle->isChecked());
        frame->OnCommand(cmd::kToggleStatusBar);
        QVERIFY(frame->statusBar()->isHidden());
        QVERIFY(!frame->Action(cmd::kToggleStatusBar)->isChecked());
    }

    void storedPlacementAndMinimizeAtStartWithoutATray()
    {
        {
            QSettings profile{QLatin1String(kSettingsOrganization),
                              QLatin1String(kSettingsApplication)};
            WindowPlacement placement;
            placement.showCmd = kShowNormal;
            placement.normalLeft = 20;
            placement.normalTop = 30;
            placement.normalRight = 620;
            placement.normalBottom = 430;
            placement.minimizeAtStart = 1;
            // Written before Start, so the new frame reads this placement.
            WriteWindowPlacement(profile, placement);
        }
        auto app = Start();
        CMainFrame* frame = app->MainFrame();
        QVERIFY(!frame->HasTray());
        // With no tray to come back from, the window is shown all the same.
        QVERIFY(frame->isVisible());
        // Edges from 20,30 to 620,430 give a 600 × 400 window.
        QCOMPARE(frame->geometry(), QRect(20, 30, 600, 400));
        QCOMPARE(app->State().general.minimizeAtStart, 1);
        frame->close();
        QSettings profile{QLatin1String(kSettingsOrganization),
                          QLatin1String(kSettingsApplication)};
        // The minimize-at-start flag is written back on close unchanged.
        QCOMPARE(ReadWindowPlacement(profile).minimizeAtStart, 1);
    }

    void terminationSignalRunsTheCloseSequence_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignalRunsTheCloseSequence()
    {
        QFETCH(int, signalNumber);
        auto app = Start(/*handleSignals=*/true);
        app->State().doc.AddAndShow(MakeProxy("10.0.0.9", 9999));
        // raise delivers the signal to this process. QTRY then runs the event loop until the close
        // sequence reports done.
        std::raise(signalNumber);
        QTRY_VERIFY_WITH_TIMEOUT(app->MainFrame()->CloseSequenceDone(), 5000);
        // The settings file must contain port 9999 from the entry added after start, so the close
        // saved the current document.
        QVERIFY(desktop_->Home().Read(kSettingsFileName).find("9999") != std::string::npos);
    }

    void exitDuringARunStopsTheRunThenCloses()
    {
        auto app = Start();
        CMainFrame* frame = app->MainFrame();
        JobMonitorWindow monitor(frame);
        JobSpec spec;
        spec.title = "Scaning Proxy Servers";
        spec.itemCount = 1000;
        spec.threads = 4;
        spec.rangeHigh = 1000;
        // Each item lasts until Stop abandons it (or a safety limit).
        spec.start = [](std::uint64_t, JobContext& context) {
            // Each item ends on its own only after 10 seconds, so a quick end can only come from
            // the stop.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            return std::make_unique<test::HeldJobItem>(
                context, [limit] { return std::chrono::steady_clock::now() >= limit; });
        };
        bool closedDuringRun = true;
        // 300 ms into the run, Exit is requested. The close sequence must not be done yet while
        // the run's pass is held.
        QTimer::singleShot(300, frame, [&] {
            frame->OnCommand(cmd::kTrayExit);
            closedDuringRun = frame->CloseSequenceDone();
        });
        {
            // What the runs do: hold the document's gate while they last.
            const RunGate::Pass pass(app->State().doc.Runs(), [&] { monitor.RequestStop(); });
            QVERIFY(RunJob(monitor, spec));
        }
        QVERIFY(monitor.IsStopRequested());
        // The close did not finish while the run was going.
        QVERIFY(!closedDuringRun);
        // With the pass released at the end of the block above, the close sequence can now finish.
        QTRY_VERIFY_WITH_TIMEOUT(frame->CloseSequenceDone(), 5000);
        QVERIFY(!frame->isVisible());
    }

private:
    std::unique_ptr<CTessivalApp> Start(bool handleSignals = false)
    {
        // A raw pointer is kept before ownership moves to the fixture, so tests can read what the
        // frame asked of the browser proxy.
        auto proxy = std::make_unique<RecordingBrowserProxy>();
        browserProxy_ = proxy.get();
        return desktop_->Start(std::move(proxy), handleSignals);
    }

    std::unique_ptr<test::DesktopFixture> desktop_;
    std::unique_ptr<ScopedUiTestHooks> hooks_;
    RecordingBrowserProxy* browserProxy_ = nullptr;
    QStringList messages_;
    QStringList questions_;
    // Answer given to every question hook. Tests set it, and init does not reset it.
    bool answerYes_ = true;
    bool urlOpens_ = true;
    QStringList fileDialogs_;
    QStringList dialogs_;
    QStringList dialogTexts_;
};

QTEST_MAIN(MainFrameTest)
#include "MainFrameTest.moc"
