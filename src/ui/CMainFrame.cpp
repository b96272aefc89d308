/*
 * Main window: builds the proxy list view, menus, toolbar, status bar, docking bars, optional tray
 * icon, timed-check scheduler, run stopper and serve toggle, then routes every command through
 * OnCommand. A command first goes through the kForwarded table to the view or a bar's list, then
 * to the bar toggles, then to the window's own switch, where the tray ids are also handled. Check
 * runs go through StartCheckRun with a JobMonitorWindow, and afterwards the facts, history and
 * type marks are read again from the store database. Closing goes through RequestClose, which
 * first stops an active run; closeEvent saves state only once, guarded by closeDone_. With a tray,
 * minimising hides the window.
 */
#include "ui/CMainFrame.h"

#include "check/CheckRun.h"
#include "check/TrustCheck.h"
#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/SettingsFile.h"
#include "history/HistorySnapshot.h"
#include "store/OpenStore.h"
#include "store/RefreshOptions.h"
#include "system/AutostartEntry.h"
#include "system/TrayMenu.h"
#include "ui/BarToggles.h"
#include "ui/BrowserProxyCommands.h"
#include "ui/CCoolBar.h"
#include "ui/CTessivalView.h"
#include "ui/CommandActions.h"
#include "ui/DockBars.h"
#include "ui/DockYield.h"
#include "ui/HelpCommands.h"
#include "ui/JobMonitorWindow.h"
#include "ui/MainFileCommands.h"
#include "ui/MainMenus.h"
#include "ui/NumberText.h"
#include "ui/ProxyListModel.h"
#include "ui/RunStopper.h"
#include "ui/TimedCheckScheduler.h"
#include "ui/TrayIcon.h"
#include "ui/WindowLayout.h"
#include "ui/filter/ProxyListPane.h"
#include "ui/filter/RowCountText.h"
#include "ui/history/HistoryPanel.h"
#include "ui/options/OptionsCommand.h"
#include "ui/runs/RunSummary.h"
#include "ui/serve/ServeToggle.h"
#include "ui/undo/ProxyDeleteCommand.h"
#include "ui/widgets/CommandIds.h"
#include "ui/widgets/CommandTarget.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/StatusNote.h"
#include "ui/widgets/UiHooks.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>

namespace tessival::ui {

namespace {

// Which widget a forwarded command is passed on to.
enum class Target { View, DownloadList, ScanList };

// Menu commands that a list serves itself, under its own identifier.
struct Forwarding {
    // The main window's own command id, as the menus and toolbar send it.
    int id;
    Target target;
    // The id the target list handles the command under.
    int targetId;
};

// Forward scans this table from the top and stops at the first match, so each main id should
// appear only once.
constexpr Forwarding kForwarded[] = {
    {cmd::kAddProxy, Target::View, cmd::kViewAddProxy},
    {cmd::kEditProxy, Target::View, cmd::kViewEditProxy},
    {cmd::kDeleteProxy, Target::View, cmd::kViewDeleteProxies},
    {cmd::kCopyProxy, Target::View, cmd::kViewCopyProxy},
    {cmd::kSetBrowserProxy, Target::View, cmd::kViewSetBrowserProxy},
    {cmd::kRemoveBrowserProxy, Target::View, cmd::kViewRemoveBrowserProxy},
    {cmd::kCheckSelected, Target::View, cmd::kViewCheckSelected},
    {cmd::kAddScanTask, Target::ScanList, cmd::kListAddScanTask},
    {cmd::kEditScanTask, Target::ScanList, cmd::kListEditScanTask},
    {cmd::kDeleteScanTask, Target::ScanList, cmd::kListDeleteScanTask},
    {cmd::kScanProxies, Target::ScanList, cmd::kListScan},
    {cmd::kAddWebResource, Target::DownloadList, cmd::kListAddWebResource},
    {cmd::kEditWebResource, Target::DownloadList, cmd::kListEditWebResource},
    {cmd::kDeleteWebResource, Target::DownloadList, cmd::kListDeleteWebResource},
    {cmd::kDownloadProxies, Target::DownloadList, cmd::kListDownload},
    {cmd::kAddWellKnownSources, Target::DownloadList, cmd::kListAddWellKnownSources},
};

} // namespace

CMainFrame::CMainFrame(AppState& state, std::filesystem::path home,
                       BrowserProxySettings* browserProxy, Options options, QWidget* parent)
    : QMainWindow(parent)
    , state_(state)
    , home_(std::move(home))
    , browserProxy_(browserProxy)
    , options_(options)
{
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(QStringLiteral("Tessival"));
    setWindowIcon(Icon(IconId::Application));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks |
                   QMainWindow::AllowTabbedDocks);

    // The view is created first, because the central pane, the undo stack, the selection handling
    // and the status-bar counts all refer to it.
    view_ = new CTessivalView(state_, this);
    view_->SetBrowserProxySettings(browserProxy_);
    // What a first start shows fits 1280 pixels beside the workspace bar; the header's menu
    // brings back the rest.
    view_->HideColumnsAtFirst({QStringLiteral("User"), QStringLiteral("Password"),
                               QStringLiteral("Anonymity"), QStringLiteral("Exit Address"),
                               QStringLiteral("Median Time(s)"), QStringLiteral("Last Working"),
                               QStringLiteral("Consecutive Failures")});
    view_->SetCheckStarter([this](ProxyFilter filter) { StartCheckRun(filter); });
    // The positions are moved into the lambda and passed by pointer. When positions are given,
    // StartCheckRun checks only those rows and does not use the filter.
    view_->SetSelectionCheckStarter([this](std::vector<std::size_t> positions) {
        StartCheckRun(ProxyFilter::All, &positions);
    });
    setCentralWidget(new ProxyListPane(view_, this));

    // A note from the previous command stays until the next one starts.
    actions_ = std::make_unique<CommandActions>(this, [this](int id) {
        // Each command first resets the status note to "Ready" and then runs.
        ShowStatusNote(this, QStringLiteral("Ready"));
        OnCommand(id);
    });
    // One undo stack, owned by the window, is shared by the view and by every bar list installed
    // later.
    undo_ = new QUndoStack(this);
    view_->SetUndoStack(undo_);
    BuildMenuBar(*this, *actions_, *undo_);
    toolBar_ = CreateToolBar(*this, *actions_);
    CreateStatusBar();
    // ReloadFacts runs here before the history panel is installed, which is why it checks
    // historyPanel_ before using it.
    ReloadFacts();
    const DockBars bars = CreateDockBars(*this);
    // Called right after the bars are created, so it applies to them as they start.
    MakeDocksYield(*this);
    workspaceBar_ = bars.workspace;
    downloadBar_ = bars.download;
    scanBar_ = bars.scan;
    historyPanel_ = InstallHistoryPanel(*this, *view_, state_.doc, home_);
    // Clearing the history also reloads the facts and marks the list shows.
    connect(historyPanel_, &HistoryPanel::HistoryCleared, this, &CMainFrame::ReloadFacts);
    // These commands act on the selection, so they are enabled only while at least one row is
    // selected.
    const auto followSelection = [this](bool anySelected) {
        for (const int id : {cmd::kEditProxy, cmd::kDeleteProxy, cmd::kCopyProxy,
                             cmd::kSetBrowserProxy, cmd::kCheckSelected})
            actions_->Action(id)->setEnabled(anySelected);
    };
    // They start disabled, because nothing is selected yet.
    followSelection(false);
    connect(view_, &CommandListView::SelectionPresenceChanged, this, followSelection);
    // The toggles are added only after every bar exists, since Add connects to each bar's
    // visibility notices.
    toggles_ = std::make_unique<BarToggles>(this, *actions_);
    toggles_->Add(cmd::kToggleToolBar, toolBar_);
    toggles_->Add(cmd::kToggleStatusBar, statusBar());
    toggles_->Add(cmd::kToggleWorkspaceBar, workspaceBar_);
    toggles_->Add(cmd::kToggleDownloadBar, downloadBar_);
    toggles_->Add(cmd::kToggleScanBar, scanBar_);
    // Without the option or a system tray, tray_ stays null; minimising, showing at startup, run
    // summaries and closing all check for that.
    if (options_.allowTray && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new TrayIcon(
            this, state_.doc, browserProxy_, [this](int id) { OnCommand(id); },
            [this] { ShowInFront(); });
    }

    // The layout is restored after every bar exists, because bars are found again by their object
    // names.
    placement_ = RestoreWindowLayout(*this);
    // The restored show command is kept until the window is first shown.
    pendingShow_ = placement_.showCmd;
    state_.general.minimizeAtStart = placement_.minimizeAtStart;
    // The check marks are synced after the restore, since the restore may have hidden bars.
    toggles_->SyncChecks();
    state_.general.runAtStartup = ReadRunAtStartup(ExecutableFolder());

    // A timed check is skipped while a run is active or a modal dialog is open. When it fires, it
    // brings the window back from minimised, may start a download first, and then runs the check.
    timedCheck_ = new TimedCheckScheduler(
        state_.general,
        // A modal dialog may hold a row number that a run's automatic actions would move.
        [this] { return state_.doc.Runs().Active() || QApplication::activeModalWidget(); },
        [this](ProxyFilter filter) {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
            if (DownloadBeforeTimedCheck()) {
                // The download goes to the download bar's list as its own kListDownload command.
                // It is skipped if that widget is not a CommandTarget.
                if (auto* downloads = dynamic_cast<CommandTarget*>(downloadBar_->widget()))
                    downloads->OnCommand(cmd::kListDownload);
            }
            StartCheckRun(filter);
        },
        this);
    // RequestClose uses this to stop an active run; the window is closed through the close
    // callback.
    runStopper_ = new RunStopper(
        state_.doc.Runs(), [this] { close(); }, this);
    // What serving learned reaches the view through the store's announcements.
    serve_ = new ServeToggle(this, state_, home_, {});
    serve_->SetDesktopProxySettings(browserProxy_);
    QAction* useAsProxy = actions_->Action(cmd::kUseAsDesktopProxy);
    TellWhereDesktopProxyApplies(actions_->Action(cmd::kSetBrowserProxy), useAsProxy,
                                 browserProxy_);
    // Using the served address as the desktop proxy is possible only while serving; ServingChanged
    // turns the action on and off.
    useAsProxy->setEnabled(false);
    connect(serve_, &ServeToggle::ServingChanged, useAsProxy, &QAction::setEnabled);
    connect(serve_, &ServeToggle::DesktopProxyChanged, useAsProxy, &QAction::setChecked);
    // First among the permanent ones, after the "Ready" pane.
    statusBar()->insertPermanentWidget(1, serve_->StatusLabel());
    connect(serve_, &ServeToggle::ServingChanged, actions_->Action(cmd::kServeWorkingProxies),
            &QAction::setChecked);
    // The tray tooltip follows the serve toggle's summary.
    if (tray_)
        connect(serve_, &ServeToggle::SummaryChanged, tray_, &TrayIcon::SetToolTip);
}

CMainFrame::~CMainFrame()
{
    // Destroying the window hides its bars, and their notices must not reach the members
    // that are already gone; nor may the tray's menu.
    for (QObject* sender :
         {static_cast<QObject*>(workspaceBar_), static_cast<QObject*>(downloadBar_),
          static_cast<QObject*>(scanBar_), static_cast<QObject*>(toolBar_)})
        sender->disconnect(this);
    // The tray is deleted here, before the members its menu could call into are destroyed.
    delete tray_;
    tray_ = nullptr;
}

QAction* CMainFrame::Action(int id) const
{
    return actions_->Action(id);
}

QMenu* CMainFrame::TrayMenu() const
{
    // Null when the window has no tray.
    return tray_ ? tray_->Menu() : nullptr;
}

void CMainFrame::CreateStatusBar()
{
    // A normal status-bar widget: hidden while a prompt is shown, back when the prompt clears.
    auto* ready = new QLabel(QStringLiteral("Ready"), this);
    ready->setObjectName(QLatin1String(kStatusNoteName));
    statusBar()->addWidget(ready, 1);
    auto* summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("runSummaryLabel"));
    // The right margin keeps the run summary apart from the row count beside it.
    summary->setContentsMargins(0, 0, 16, 0); // apart from the count beside it
    statusBar()->addPermanentWidget(summary);
    connect(this, &CMainFrame::RunSummaryShown, summary, &QLabel::setText);
    auto* counts = new QLabel(this);
    counts->setObjectName(QStringLiteral("rowCountLabel"));
    statusBar()->addPermanentWidget(counts);
    const auto showCounts = [counts](int shown, int total) {
        counts->setText(RowCountText(shown, total));
    };
    // The counts are shown once right away; after that they change only when the view sends
    // RowCountsChanged.
    showCounts(view_->ShownRowCount(), view_->TotalRowCount());
    connect(view_, &CTessivalView::RowCountsChanged, counts, showCounts);
}

void CMainFrame::ShowAtStartup()
{
    setWindowTitle(QStringLiteral("Tessival"));
    // The scheduler starts even when the window stays hidden at startup.
    timedCheck_->StartFromSettings();
    // Without a tray a hidden window could never come back: it is shown then.
    if (state_.general.minimizeAtStart == 1 && tray_)
        return;
    // The pending show command is used up here, so a later ShowMainWindow falls back to
    // kShowCurrent.
    const int command = pendingShow_;
    pendingShow_ = kNoPendingShow;
    ShowWithCommand(command);
}

void CMainFrame::ShowWithCommand(int showCommand)
{
    // kShowCurrent and any unknown value take the default branch: the window is un-minimised and
    // shown as it is.
    switch (showCommand) {
    case kShowMaximized:
        ShowMaximizedEverywhere(*this);
        break;
    case kShowMinimized:
        // With a tray, the window is only marked minimised and never shown. changeEvent then hides
        // it, leaving it in the tray.
        if (tray_) {
            setWindowState(windowState() | Qt::WindowMinimized);
            return; // minimised means: in the tray
        }
        showMinimized();
        break;
    case kShowNormal:
        showNormal();
        break;
    default:
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        break;
    }
}

void CMainFrame::ShowMainWindow()
{
    // If ShowAtStartup kept the window hidden, the first show here still uses the restored
    // command, and only once.
    const int command = pendingShow_ == kNoPendingShow ? kShowCurrent : pendingShow_;
    pendingShow_ = kNoPendingShow;
    ShowWithCommand(command);
}

void CMainFrame::ShowInFront()
{
    ShowMainWindow();
    raise();
    activateWindow();
}

WindowPlacement CMainFrame::CurrentPlacement() const
{
    // Current geometry and state are taken on top of the restored placement; minimizeAtStart comes
    // from the settings, since the Options dialog can change it.
    WindowPlacement placement = PlacementOf(*this, placement_);
    placement.minimizeAtStart = state_.general.minimizeAtStart;
    return placement;
}

void CMainFrame::SaveState()
{
    SaveWindowLayout(*this, CurrentPlacement());
    // The column widths are stored in the state before it is written, so they reach the settings
    // file.
    state_.columnWidths.proxyList = view_->CurrentColumnWidths();
    // The session may end while a run still writes into the list: the list is written under
    // its store's lock, whole. A file that cannot be written keeps its previous content; there
    // is no one left to tell.
    SaveSettings(home_ / kSettingsFileName, state_);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // closeDone_ makes sure serving is stopped, state saved, the tray hidden and the scheduler
    // stopped only on the first close. Closed is still emitted on every close event.
    if (!closeDone_) {
        // Serving is stopped before SaveState, so its results are part of the saved list.
        serve_->Stop(); // what it learned goes into the saved list
        SaveState();
        if (tray_)
            tray_->Hide();
        timedCheck_->Stop();
        closeDone_ = true;
    }
    event->accept();
    QMainWindow::closeEvent(event);
    emit Closed();
}

void CMainFrame::RequestClose()
{
    // After the first close, nothing more is done.
    if (closeDone_)
        return;
    // An active run is stopped first and the close is left to the run stopper; the window stays
    // open meanwhile.
    if (state_.doc.Runs().Active()) {
        runStopper_->Stop();
        return;
    }
    close();
}

void CMainFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_ && !closeDone_) {
        // Minimised lives in the tray only; hiding from inside the state change confuses some
        // window managers, so it waits for the event loop.
        QTimer::singleShot(0, this, [this] {
            // The state is checked again, because the window may have been restored before the
            // queued call runs.
            if (isMinimized())
                hide();
        });
    }
}

bool CMainFrame::OnCommand(int id)
{
    // Forwarded commands and bar toggles come first. Anything the switch does not know returns
    // false, except ids in the tray proxy range.
    if (Forward(id) || toggles_->Toggle(id))
        return true;
    switch (id) {
    case cmd::kOpen:
        OpenTessivalFile(this, state_);
        return true;
    case cmd::kSave:
        SaveTessivalFile(this, state_);
        return true;
    case cmd::kImport:
        ImportProxyFile(this, state_, home_);
        // Imported entries without a type change the marks, so the facts are read again.
        ReloadFacts(); // the marks of entries that came without a type
        return true;
    case cmd::kExit:
    case cmd::kTrayExit:
        RequestClose();
        return true;
    case cmd::kDeleteAllProxies:
        DeleteAllProxies();
        return true;
    case cmd::kDeleteNotWorking:
        DeleteNotWorking();
        return true;
    case cmd::kCheckAll:
        StartCheckRun(ProxyFilter::All);
        return true;
    case cmd::kCheckWorking:
        StartCheckRun(ProxyFilter::Working);
        return true;
    case cmd::kCheckNotWorking:
        StartCheckRun(ProxyFilter::NotWorking);
        return true;
    case cmd::kOptions:
        RunOptionsCommand();
        return true;
    case cmd::kServeWorkingProxies:
        // The check mark follows the state actually reached, not the one asked for, so a start
        // that fails leaves it unchecked.
        serve_->SetServing(!serve_->Serving());
        actions_->Action(id)->setChecked(serve_->Serving());
        return true;
    case cmd::kUseAsDesktopProxy:
        // As with serving, the check mark shows whether the served address really became the
        // desktop proxy.
        serve_->UseAsDesktopProxy(!serve_->DesktopProxyInUse());
        actions_->Action(id)->setChecked(serve_->DesktopProxyInUse());
        return true;
    case cmd::kHelp:
        ShowHelp(this);
        return true;
    case cmd::kHomePage:
        ShowHomePage();
        return true;
    case cmd::kAbout:
    case cmd::kTrayAbout:
        ShowAbout(this);
        return true;
    case cmd::kTrayRemoveBrowserProxy:
        RemoveBrowserProxy(this, browserProxy_);
        return true;
    case cmd::kTrayOpen:
        ShowInFront();
        return true;
    // The info line that names the current proxy does nothing, but it counts as handled.
    case cmd::kTrayBrowserProxyState:
        return true;
    default:
        // Proxy items have no fixed id, so they are recognised by range after every named command.
        if (IsTrayProxyId(id)) {
            SetBrowserProxyFromTray(this, browserProxy_, state_.doc, id);
            return true;
        }
        return false;
    }
}

bool CMainFrame::Forward(int id)
{
    for (const Forwarding& forwarding : kForwarded) {
        if (forwarding.id != id)
            continue;
        // The download and scan targets are the widgets currently inside those bars.
        QWidget* target = forwarding.target == Target::View           ? view_
                          : forwarding.target == Target::DownloadList ? downloadBar_->widget()
                                                                      : scanBar_->widget();
        // A matching command counts as handled even when its target is not a CommandTarget, so it
        // goes no further.
        if (auto* control = dynamic_cast<CommandTarget*>(target))
            control->OnCommand(forwarding.targetId);
        return true;
    }
    return false;
}

void CMainFrame::InstallBarControls(QWidget* workspaceTree, QWidget* downloadList,
                                    QWidget* scanList)
{
    const std::pair<CCoolBar*, QWidget*> bars[] = {
        {workspaceBar_, workspaceTree}, {downloadBar_, downloadList}, {scanBar_, scanList}};
    for (const auto& [bar, control] : bars) {
        // A null control leaves its bar as it is.
        if (control == nullptr)
            continue;
        // List controls join the window's undo stack, so their changes undo from the Edit menu.
        if (auto* list = qobject_cast<CommandListView*>(control))
            list->SetUndoStack(undo_);
        InstallBarControl(*bar, control);
    }
}

void CMainFrame::RunOptionsCommand()
{
    // When optionsCommand_ is set, it runs instead of the Options dialog.
    if (optionsCommand_) {
        optionsCommand_();
        return;
    }
    // The dialog gets the scheduler's current period, the timed-check trigger, a way to write the
    // run-at-startup entry, and the settings folder.
    OptionsApplyContext context{timedCheck_->Period(),
                                TimedCheckNow,
                                [](bool on) { return WriteRunAtStartup(on, ExecutableFolder()); },
                                {},
                                home_};
    // The scheduler is re-armed only when the dialog reports that settings were applied.
    if (RunOptionsDialog(this, state_, context))
        timedCheck_->Arm();
}

void CMainFrame::FollowRun(JobMonitorWindow& monitor)
{
    // Each run's end reaches ShowRunSummary through this connection.
    connect(&monitor, &JobMonitorWindow::RunEnded, this, &CMainFrame::ShowRunSummary);
}

void CMainFrame::ShowRunSummary(const RunSummary& summary)
{
    const QString text = RunSummaryText(summary);
    emit RunSummaryShown(text);
    // A tray notice is given only when the window cannot be seen: it is hidden or minimised.
    if (tray_ && (!isVisible() || isMinimized()))
        tray_->Notify(QString::fromStdString(summary.title), text);
}

void CMainFrame::DeleteAllProxies()
{
    // On an empty list, no question is asked and nothing happens.
    const int count = view_->TotalRowCount();
    if (count == 0)
        return;
    const QString question = count == 1
                                 ? QStringLiteral("Delete the only proxy server from the list?")
                                 : QStringLiteral("Delete all %1 proxy servers from the list?")
                                       .arg(GroupedNumber(static_cast<std::uint64_t>(count)));
    if (AskYesNo(this, question))
        undo_->push(new ProxyDeleteCommand(
            state_.doc.Store(), [this] { state_.doc.DeleteAllProxies(); },
            QStringLiteral("Delete All Proxy Servers")));
}

void CMainFrame::DeleteNotWorking()
{
    // Not working is every status but Working, entries never checked included: the question
    // says so, since that is what surprises.
    const std::size_t count = state_.doc.Store().CountMatching(ProxyFilter::NotWorking);
    if (count == 0)
        return;
    const QString question =
        count == 1
            ? QStringLiteral("Delete the only proxy server that is not working (failed, or not "
                             "checked yet) from the list?")
            : QStringLiteral("Delete the %1 proxy servers that are not working (failed, or not "
                             "checked yet) from the list?")
                  .arg(GroupedNumber(static_cast<std::uint64_t>(count)));
    if (AskYesNo(this, question))
        undo_->push(new ProxyDeleteCommand(
            state_.doc.Store(), [this] { state_.doc.DeleteNotWorking(); },
            QStringLiteral("Delete Not Working Proxy Servers")));
}

void CMainFrame::StartCheckRun(ProxyFilter filter, const std::vector<std::size_t>* only)
{
    // Only one run at a time: a request during a run is ignored without a message.
    if (state_.doc.Runs().Active())
        return;
    JobMonitorWindow monitor(this);
    FollowRun(monitor);
    // The options and facts beside the settings file; a database that had to be started
    // afresh is said in the run's log.
    TrustSession trust = OpenTrustSession(home_);
    if (!trust.note.empty())
        monitor.AddInfoLine(trust.note);
    // Carries out the automatic actions itself, the view hearing of each change; a run with
    // nothing to check ends silently.
    const CheckRunResult result =
        only ? tessival::StartCheckRunAt(state_.doc, *only, monitor, browserProxy_, {}, &trust.run)
             : tessival::StartCheckRun(state_.doc, filter, monitor, browserProxy_, {}, &trust.run);
    // The note tells how many entries were removed and after how many consecutive failures an
    // entry is removed.
    if (result.evicted > 0)
        ShowStatusNote(this, QStringLiteral("Removed %1 after %2 consecutive failures")
                                 .arg(result.evicted)
                                 .arg(result.removeAfterFailures));
    // The store is taken from the trust session, so the snapshots below read what the run wrote.
    const std::shared_ptr<StoreDatabase> store = std::move(trust.store);
    view_->ListModel()->SetFacts(FactSnapshot::Read(store));
    view_->ListModel()->SetHistory(HistorySnapshot::Read(store));
    view_->ListModel()->SetTypeMarks(TypeMarkSnapshot::Read(store));
    historyPanel_->Refresh();
}

bool CMainFrame::DownloadBeforeTimedCheck() const
{
    // Reading never creates the database; without one the option is off.
    std::string note;
    std::error_code error;
    // The error_code overload does not throw; an error counts as no database.
    if (!std::filesystem::exists(home_ / kStoreFileName, error))
        return false;
    const auto store = OpenStore(home_, note);
    // A store that does not open also counts as the option being off.
    return store && LoadRefreshOptions(*store).downloadBeforeTimedCheck;
}

void CMainFrame::ReloadFacts()
{
    // Reading never creates the database: a folder without one shows no facts.
    std::string note;
    std::shared_ptr<StoreDatabase> store;
    std::error_code error;
    // Without the file the store stays null, and the snapshots are read from the null store.
    if (std::filesystem::exists(home_ / kStoreFileName, error))
        store = OpenStore(home_, note);
    view_->ListModel()->SetFacts(FactSnapshot::Read(store));
    view_->ListModel()->SetHistory(HistorySnapshot::Read(store));
    view_->ListModel()->SetTypeMarks(TypeMarkSnapshot::Read(store));
    if (historyPanel_)
        historyPanel_->Refresh();
    // A note from opening the store, if there was one, goes to the status bar.
    if (!note.empty())
        ShowStatusNote(this, QString::fromStdString(note));
}

} // namespace tessival::ui
