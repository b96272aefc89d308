#include "ui/CMainFrame.h"

#include "check/CheckRun.h"
#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/ListFiles.h"
#include "core/SettingsFile.h"
#include "harvest/ExtractProxies.h"
#include "system/AutostartEntry.h"
#include "system/BrowserProxySettings.h"
#include "system/SystemMessages.h"
#include "system/TimedCheck.h"
#include "system/TrayMenu.h"
#include "ui/AboutDialog.h"
#include "ui/CCoolBar.h"
#include "ui/CTessivalView.h"
#include "ui/CommandIds.h"
#include "ui/CommandTarget.h"
#include "ui/Icons.h"
#include "ui/JobMonitorWindow.h"
#include "ui/UiHooks.h"
#include "ui/bars/options/OptionsCommand.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <optional>

namespace tessival::ui {

namespace {

constexpr const char* kHomePageUrl = "https://tessival.example.org/";
constexpr const char* kHelpFileName = "Help.html";
constexpr const char* kBarStateGroup = "Bar State";
constexpr const char* kListFileFilter =
    "Tessival Files (*.tvw);;Tessival Proxy Servers (*.pls);;Tessival Web Resources "
    "(*.pdw);;Tessival Scan Tasks (*.psc)";

struct CommandSpec {
    int id;
    const char* text;
    const char* prompt;
    const char* tip; // nullptr: the menu text is the tooltip
    std::optional<IconId> icon;
};

// The command table: menu text, status prompt, tooltip and icon of each command.
const CommandSpec kCommands[] = {
    {cmd::kOpen, "&Open...", "Open file to reload proxy servers, web resources or scan tasks",
     "Open", IconId::Open},
    {cmd::kSave, "&Save", "Save proxy servers, web resources or scan tasks", "Save", IconId::Save},
    {cmd::kImport, "&Import...", "Import proxy servers from any files", nullptr, std::nullopt},
    {cmd::kExit, "E&xit", "Quit the application; prompts to save documents", "Exit", std::nullopt},
    {cmd::kAddProxy, "&Add Proxy Server", "Add proxy server", "Add", IconId::Add},
    {cmd::kEditProxy, "&Edit Proxy Server", "Edit proxy server", "Edit", IconId::Edit},
    {cmd::kDeleteProxy, "&Delete Proxy Server", "Delete proxy server", "Delete", IconId::Delete},
    {cmd::kCopyProxy, "&Copy Proxy Server to Clipboard", "Copy proxy server to the clipboard",
     "Copy", IconId::Copy},
    {cmd::kDeleteAllProxies, "Delete All Proxy Servers", "Delete all proxy servers", nullptr,
     std::nullopt},
    {cmd::kDeleteNotWorking, "Delete Not Working Proxy Servers", "Delete not working proxy servers",
     nullptr, std::nullopt},
    {cmd::kToggleToolBar, "&Toolbar", "Show or hide the toolbar", "Toggle ToolBar", std::nullopt},
    {cmd::kToggleStatusBar, "&Status Bar", "Show or hide the status bar", "Toggle StatusBar",
     std::nullopt},
    {cmd::kToggleDownloadBar, "&Download Bar", "Show or hide the Download Proxy Servers bar",
     nullptr, std::nullopt},
    {cmd::kToggleScanBar, "Scan Task Bar", "Show or hide the Scan Proxy Servers bar", nullptr,
     std::nullopt},
    {cmd::kToggleWorkspaceBar, "&Workspace Bar", "Show or hide the Work Space bar", nullptr,
     std::nullopt},
    {cmd::kCheckAll, "Check &All Proxy Servers", "Check proxy servers", "Check", IconId::Check},
    {cmd::kCheckWorking, "Check &Working Proxy Servers", "Check all working proxy servers", nullptr,
     std::nullopt},
    {cmd::kCheckNotWorking, "Check &Not Working Proxy Servers",
     "Check all not working proxy servers", nullptr, std::nullopt},
    {cmd::kSetBrowserProxy, "Set &IE Proxy", "Set IE proxy", "IE proxy", IconId::SetBrowserProxy},
    {cmd::kRemoveBrowserProxy, "&Remove IE Proxy", "Remove IE proxy server", nullptr,
     IconId::RemoveBrowserProxy},
    {cmd::kAddScanTask, "Add Scan Task", "Add scan task", nullptr, IconId::Add},
    {cmd::kEditScanTask, "Edit Scan Task", "Edit scan task", nullptr, IconId::Edit},
    {cmd::kDeleteScanTask, "Delete Scan Task", "Delete scan tasks", nullptr, IconId::Delete},
    {cmd::kScanProxies, "Scan Proxy Servers", "Scan proxy servers", "Scan", IconId::Scan},
    {cmd::kAddWebResource, "Add Web Resource", "Add web resource", nullptr, IconId::Add},
    {cmd::kEditWebResource, "Edit Web Resource", "Edit web resource", nullptr, IconId::Edit},
    {cmd::kDeleteWebResource, "Delete Web Resource", "Delete web resources", nullptr,
     IconId::Delete},
    {cmd::kDownloadProxies, "Download Proxy Servers", "Download proxy servers", "Download",
     IconId::Download},
    {cmd::kOptions, "&Options...", "Set general, check, download and scan properties ", "Options",
     IconId::Options},
    {cmd::kHelp, "Help", "Help content", "Help", IconId::Help},
    {cmd::kHomePage, "Home Page", "Visit home page", "Home page", IconId::HomePage},
    {cmd::kAbout, "&About Tessival...", "Show the version of Tessival and its support address",
     "About", IconId::About},
};

IconId TrayIcon(TrayMenuIcon icon)
{
    switch (icon) {
    case TrayMenuIcon::Help:
        return IconId::Help;
    case TrayMenuIcon::SetBrowserProxy:
        return IconId::SetBrowserProxy;
    case TrayMenuIcon::RemoveBrowserProxy:
        return IconId::RemoveBrowserProxy;
    case TrayMenuIcon::Open:
        return IconId::OpenWindow;
    case TrayMenuIcon::None:
        break;
    }
    return IconId::Application;
}

QWidget* MakePlaceholder(QWidget* parent, bool tree)
{
    QAbstractItemView* view = tree ? static_cast<QAbstractItemView*>(new QTreeView(parent))
                                   : static_cast<QAbstractItemView*>(new QTableView(parent));
    view->setObjectName(QStringLiteral("barList"));
    view->setFrameShadow(QFrame::Sunken);
    return view;
}

} // namespace

CMainFrame::CMainFrame(AppState& state, std::filesystem::path home,
                       BrowserProxySettings* browserProxy, Options options, QWidget* parent)
    : QMainWindow(parent)
    , state_(state)
    , home_(std::move(home))
    , browserProxy_(browserProxy)
    , options_(options)
    , timedCheck_(std::make_unique<TimedCheckTimer>())
{
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(QStringLiteral("Tessival"));
    setWindowIcon(Icon(IconId::Application));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks |
                   QMainWindow::AllowTabbedDocks);

    view_ = new CTessivalView(state_, this);
    view_->SetBrowserProxySettings(browserProxy_);
    view_->SetCheckStarter([this](ProxyFilter filter) { StartCheckRun(filter); });
    setCentralWidget(view_);

    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    CreateBars();
    CreateTray();
    RestorePlacementAndLayout();
    state_.general.runAtStartup = ReadRunAtStartup(ExecutableFolder());

    timedCheckTimer_.setSingleShot(true);
    connect(&timedCheckTimer_, &QTimer::timeout, this, &CMainFrame::OnTimedCheck);
    closeWhenIdle_.setInterval(100);
    connect(&closeWhenIdle_, &QTimer::timeout, this, [this] {
        if (AnyRunActive())
            return;
        closeWhenIdle_.stop();
        close();
    });
}

CMainFrame::~CMainFrame()
{
    // Destroying the window hides its bars, and their notices must not reach the members
    // that are already gone.
    for (QObject* sender :
         {static_cast<QObject*>(workspaceBar_), static_cast<QObject*>(downloadBar_),
          static_cast<QObject*>(scanBar_), static_cast<QObject*>(toolBar_)})
        sender->disconnect(this);
    if (trayMenu_)
        trayMenu_->disconnect(this);
}

QAction* CMainFrame::Action(int id) const
{
    const auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

void CMainFrame::CreateActions()
{
    for (const CommandSpec& spec : kCommands) {
        auto* action = new QAction(QLatin1String(spec.text), this);
        action->setData(spec.id);
        action->setStatusTip(QLatin1String(spec.prompt));
        if (spec.tip)
            action->setToolTip(QLatin1String(spec.tip));
        if (spec.icon)
            action->setIcon(Icon(*spec.icon));
        connect(action, &QAction::triggered, this, [this, id = spec.id] { OnCommand(id); });
        actions_[spec.id] = action;
    }
    Action(cmd::kOpen)->setShortcut(QKeySequence::Open);
    Action(cmd::kSave)->setShortcut(QKeySequence::Save);
    Action(cmd::kExit)->setShortcut(QKeySequence::Quit);
    Action(cmd::kHelp)->setShortcut(QKeySequence::HelpContents);
    for (int id : {cmd::kToggleToolBar, cmd::kToggleStatusBar, cmd::kToggleDownloadBar,
                   cmd::kToggleScanBar, cmd::kToggleWorkspaceBar}) {
        Action(id)->setCheckable(true);
    }
}

void CMainFrame::CreateMenus()
{
    QMenuBar* bar = menuBar();
    const auto add = [this](QMenu* menu, int id) { menu->addAction(Action(id)); };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    add(file, cmd::kOpen);
    add(file, cmd::kSave);
    file->addSeparator();
    add(file, cmd::kImport);
    file->addSeparator();
    add(file, cmd::kExit);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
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

    QMenu* check = bar->addMenu(QStringLiteral("Check"));
    add(check, cmd::kCheckAll);
    check->addSeparator();
    add(check, cmd::kCheckWorking);
    add(check, cmd::kCheckNotWorking);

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
    tool->addSeparator();
    add(tool, cmd::kOptions);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    add(help, cmd::kHelp);
    help->addSeparator();
    add(help, cmd::kHomePage);
    help->addSeparator();
    add(help, cmd::kAbout);
}

void CMainFrame::CreateToolBar()
{
    toolBar_ = addToolBar(QStringLiteral("Toolbar"));
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
    const int groups[][5] = {
        {cmd::kOpen, cmd::kSave},
        {cmd::kAddProxy, cmd::kEditProxy, cmd::kDeleteProxy, cmd::kCopyProxy,
         cmd::kSetBrowserProxy},
        {cmd::kCheckAll, cmd::kDownloadProxies, cmd::kScanProxies},
        {cmd::kOptions},
        {cmd::kHomePage, cmd::kHelp},
    };
    bool first = true;
    for (const auto& group : groups) {
        if (!first)
            toolBar_->addSeparator();
        first = false;
        for (int id : group) {
            if (id != 0)
                toolBar_->addAction(Action(id));
        }
    }
    connect(toolBar_, &QToolBar::visibilityChanged, Action(cmd::kToggleToolBar),
            &QAction::setChecked);
}

void CMainFrame::CreateStatusBar()
{
    // A normal status-bar widget: hidden while a prompt is shown, back when the prompt clears.
    readyLabel_ = new QLabel(QStringLiteral("Ready"), this);
    readyLabel_->setObjectName(QStringLiteral("readyLabel"));
    statusBar()->addWidget(readyLabel_, 1);
    Action(cmd::kToggleStatusBar)->setChecked(true);
}

void CMainFrame::CreateBars()
{
    workspaceBar_ = new CCoolBar(QStringLiteral("Workspace"), QStringLiteral("workspaceBar"),
                                 QSize(218, 138), this);
    downloadBar_ = new CCoolBar(QStringLiteral("Download Proxy Servers"),
                                QStringLiteral("downloadBar"), QSize(100, 158), this);
    scanBar_ = new CCoolBar(QStringLiteral("Scan Proxy Servers"), QStringLiteral("scanBar"),
                            QSize(100, 158), this);
    // Until InstallBarControls hands over the real lists.
    workspaceBar_->setWidget(MakePlaceholder(workspaceBar_, true));
    downloadBar_->setWidget(MakePlaceholder(downloadBar_, false));
    scanBar_->setWidget(MakePlaceholder(scanBar_, false));

    addDockWidget(Qt::LeftDockWidgetArea, workspaceBar_);
    addDockWidget(Qt::BottomDockWidgetArea, downloadBar_);
    addDockWidget(Qt::BottomDockWidgetArea, scanBar_);
    resizeDocks({workspaceBar_}, {218}, Qt::Horizontal);
    resizeDocks({downloadBar_, scanBar_}, {158, 158}, Qt::Vertical);
    scanBar_->hide();

    const std::pair<CCoolBar*, int> toggles[] = {{workspaceBar_, cmd::kToggleWorkspaceBar},
                                                 {downloadBar_, cmd::kToggleDownloadBar},
                                                 {scanBar_, cmd::kToggleScanBar}};
    for (const auto& [bar, id] : toggles) {
        Action(id)->setChecked(!bar->isHidden());
        connect(bar, &QDockWidget::visibilityChanged, this,
                [this, bar = bar, id = id] { Action(id)->setChecked(!bar->isHidden()); });
    }
}

void CMainFrame::CreateTray()
{
    if (!options_.allowTray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    tray_ = new QSystemTrayIcon(Icon(IconId::Application), this);
    tray_->setToolTip(QStringLiteral("Tessival"));
    trayMenu_ = new QMenu(QStringLiteral("Tray Menu"), this);
    connect(trayMenu_, &QMenu::aboutToShow, this, &CMainFrame::RebuildTrayMenu);
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        const TrayClick click = r == QSystemTrayIcon::Trigger   ? TrayClick::LeftPress
                                : r == QSystemTrayIcon::Context ? TrayClick::RightPress
                                                                : TrayClick::Other;
        if (ReactToTrayClick(click) == TrayReaction::ShowMainWindow) {
            ShowMainWindow();
            raise();
            activateWindow();
        }
    });
    tray_->show();
}

void CMainFrame::RebuildTrayMenu()
{
    trayMenu_->clear();
    const std::optional<std::string> current =
        browserProxy_ ? browserProxy_->QueryBrowserProxy() : std::nullopt;
    for (const TrayMenuItem& item : BuildTrayMenu(state_.doc, current)) {
        if (item.separator) {
            trayMenu_->addSeparator();
            continue;
        }
        QAction* action = trayMenu_->addAction(QString::fromStdString(item.text));
        if (item.icon != TrayMenuIcon::None)
            action->setIcon(Icon(TrayIcon(item.icon)));
        action->setData(item.id);
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        connect(action, &QAction::triggered, this, [this, id = item.id] { OnCommand(id); });
    }
    raise();
    activateWindow();
}

void CMainFrame::RestorePlacementAndLayout()
{
    QSettings settings{QLatin1String(kSettingsOrganization), QLatin1String(kSettingsApplication)};
    placement_ = ReadWindowPlacement(settings);
    pendingShow_ = placement_.showCmd;
    state_.general.minimizeAtStart = placement_.minimizeAtStart;
    setGeometry(placement_.normalLeft, placement_.normalTop,
                placement_.normalRight - placement_.normalLeft,
                placement_.normalBottom - placement_.normalTop);

    settings.beginGroup(QLatin1String(kBarStateGroup));
    const QByteArray layout = settings.value(QStringLiteral("Layout")).toByteArray();
    if (!layout.isEmpty())
        restoreState(layout);
    if (settings.contains(QStringLiteral("StatusBarVisible")))
        statusBar()->setVisible(settings.value(QStringLiteral("StatusBarVisible")).toBool());
    settings.endGroup();
    Action(cmd::kToggleStatusBar)->setChecked(!statusBar()->isHidden());
    Action(cmd::kToggleToolBar)->setChecked(!toolBar_->isHidden());
    Action(cmd::kToggleWorkspaceBar)->setChecked(!workspaceBar_->isHidden());
    Action(cmd::kToggleDownloadBar)->setChecked(!downloadBar_->isHidden());
    Action(cmd::kToggleScanBar)->setChecked(!scanBar_->isHidden());
}

void CMainFrame::ShowAtStartup()
{
    setWindowTitle(QStringLiteral("Tessival"));
    StartTimedCheckFromSettings(*timedCheck_, state_.general, TimedCheckNow());
    ArmTimedCheck();
    // Without a tray a hidden window could never come back: it is shown then.
    if (state_.general.minimizeAtStart == 1 && tray_)
        return;
    const int command = pendingShow_;
    pendingShow_ = kNoPendingShow;
    ShowWithCommand(command);
}

void CMainFrame::ShowWithCommand(int showCommand)
{
    switch (showCommand) {
    case kShowMaximized:
        showMaximized();
        break;
    case kShowMinimized:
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
    const int command = pendingShow_ == kNoPendingShow ? kShowCurrent : pendingShow_;
    pendingShow_ = kNoPendingShow;
    ShowWithCommand(command);
}

WindowPlacement CMainFrame::CurrentPlacement() const
{
    WindowPlacement placement = placement_;
    // A window hidden in the tray keeps the state it had before it was minimised, so that the
    // next start shows it again.
    const bool maximized = windowState().testFlag(Qt::WindowMaximized);
    placement.showCmd = maximized ? kShowMaximized : kShowNormal;
    placement.flag = maximized ? 2 : 0;
    const QRect normal = maximized || isMinimized() ? normalGeometry() : geometry();
    const QRect rect = normal.isValid() ? normal : geometry();
    placement.normalLeft = rect.left();
    placement.normalTop = rect.top();
    placement.normalRight = rect.left() + rect.width();
    placement.normalBottom = rect.top() + rect.height();
    placement.minimizeAtStart = state_.general.minimizeAtStart;
    return placement;
}

void CMainFrame::SaveState()
{
    QSettings settings{QLatin1String(kSettingsOrganization), QLatin1String(kSettingsApplication)};
    WriteWindowPlacement(settings, CurrentPlacement());
    settings.beginGroup(QLatin1String(kBarStateGroup));
    settings.setValue(QStringLiteral("Layout"), saveState());
    settings.setValue(QStringLiteral("StatusBarVisible"), !statusBar()->isHidden());
    settings.endGroup();
    settings.sync();

    state_.columnWidths.proxyList = view_->CurrentColumnWidths();
    // A file that cannot be written keeps its previous content; there is no one left to tell.
    SaveSettings(home_ / kSettingsFileName, state_);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (!closeDone_) {
        SaveState();
        if (tray_)
            tray_->hide();
        timedCheckTimer_.stop();
        closeDone_ = true;
    }
    event->accept();
    QMainWindow::closeEvent(event);
    emit Closed();
}

void CMainFrame::RequestClose()
{
    if (closeDone_)
        return;
    if (AnyRunActive()) {
        if (JobMonitorWindow* monitor = JobMonitorWindow::Active())
            monitor->RequestStop();
        closeWhenIdle_.start();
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
            if (isMinimized())
                hide();
        });
    }
}

bool CMainFrame::OnCommand(int id)
{
    switch (id) {
    case cmd::kOpen:
        OpenListFile();
        return true;
    case cmd::kSave:
        SaveListFile();
        return true;
    case cmd::kImport:
        ImportFile();
        return true;
    case cmd::kExit:
    case cmd::kTrayExit:
        RequestClose();
        return true;
    case cmd::kAddProxy:
        Forward(view_, cmd::kViewAddProxy);
        return true;
    case cmd::kEditProxy:
        Forward(view_, cmd::kViewEditProxy);
        return true;
    case cmd::kDeleteProxy:
        Forward(view_, cmd::kViewDeleteProxies);
        return true;
    case cmd::kCopyProxy:
        Forward(view_, cmd::kViewCopyProxy);
        return true;
    case cmd::kSetBrowserProxy:
        Forward(view_, cmd::kViewSetBrowserProxy);
        return true;
    case cmd::kRemoveBrowserProxy:
        Forward(view_, cmd::kViewRemoveBrowserProxy);
        return true;
    case cmd::kDeleteAllProxies:
        state_.doc.DeleteAllProxies();
        return true;
    case cmd::kDeleteNotWorking:
        state_.doc.DeleteNotWorking();
        return true;
    case cmd::kToggleToolBar:
        toolBar_->setVisible(toolBar_->isHidden());
        Action(id)->setChecked(!toolBar_->isHidden());
        return true;
    case cmd::kToggleStatusBar:
        statusBar()->setVisible(statusBar()->isHidden());
        Action(id)->setChecked(!statusBar()->isHidden());
        return true;
    case cmd::kToggleDownloadBar:
        ToggleBar(downloadBar_, id);
        return true;
    case cmd::kToggleScanBar:
        ToggleBar(scanBar_, id);
        return true;
    case cmd::kToggleWorkspaceBar:
        ToggleBar(workspaceBar_, id);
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
    case cmd::kAddScanTask:
        Forward(scanBar_->widget(), cmd::kListAddScanTask);
        return true;
    case cmd::kEditScanTask:
        Forward(scanBar_->widget(), cmd::kListEditScanTask);
        return true;
    case cmd::kDeleteScanTask:
        Forward(scanBar_->widget(), cmd::kListDeleteScanTask);
        return true;
    case cmd::kScanProxies:
        Forward(scanBar_->widget(), cmd::kListScan);
        return true;
    case cmd::kAddWebResource:
        Forward(downloadBar_->widget(), cmd::kListAddWebResource);
        return true;
    case cmd::kEditWebResource:
        Forward(downloadBar_->widget(), cmd::kListEditWebResource);
        return true;
    case cmd::kDeleteWebResource:
        Forward(downloadBar_->widget(), cmd::kListDeleteWebResource);
        return true;
    case cmd::kDownloadProxies:
        Forward(downloadBar_->widget(), cmd::kListDownload);
        return true;
    case cmd::kOptions: {
        if (optionsCommand_) {
            optionsCommand_();
            return true;
        }
        OptionsApplyContext context{
            *timedCheck_,
            TimedCheckNow,
            [](bool on) { return WriteRunAtStartup(on, ExecutableFolder()); },
            {}};
        if (RunOptionsDialog(this, state_, context))
            ArmTimedCheck();
        return true;
    }
    case cmd::kHelp: {
        const QString help = QString::fromStdString((ExecutableFolder() / kHelpFileName).string());
        if (QFileInfo::exists(help))
            OpenUrl(QUrl::fromLocalFile(help).toString());
        return true;
    }
    case cmd::kHomePage:
        OpenUrl(QLatin1String(kHomePageUrl));
        return true;
    case cmd::kAbout:
    case cmd::kTrayAbout: {
        AboutDialog about(this);
        ExecDialog(about);
        return true;
    }
    case cmd::kTrayRemoveBrowserProxy:
        OnRemoveBrowserProxy();
        return true;
    case cmd::kTrayOpen:
        ShowMainWindow();
        raise();
        activateWindow();
        return true;
    case cmd::kTrayBrowserProxyState:
        return true;
    default:
        if (IsTrayProxyId(id)) {
            OnTrayProxyItem(id);
            return true;
        }
        return false;
    }
}

void CMainFrame::InstallBarControls(QWidget* workspaceTree, QWidget* downloadList,
                                    QWidget* scanList)
{
    const std::pair<CCoolBar*, QWidget*> bars[] = {
        {workspaceBar_, workspaceTree}, {downloadBar_, downloadList}, {scanBar_, scanList}};
    for (const auto& [bar, control] : bars) {
        if (control == nullptr)
            continue;
        QWidget* old = bar->widget();
        bar->setWidget(control);
        delete old;
    }
}

void CMainFrame::Forward(QWidget* target, int id)
{
    if (auto* control = dynamic_cast<CommandTarget*>(target))
        control->OnCommand(id);
}

void CMainFrame::ToggleBar(QWidget* bar, int id)
{
    // The check mark follows the bar, whatever the click did to it.
    bar->setVisible(bar->isHidden());
    Action(id)->setChecked(!bar->isHidden());
}

void CMainFrame::OpenListFile()
{
    const QString path = PickOpenFile(this, QStringLiteral("Open"), QLatin1String(kListFileFilter));
    if (path.isEmpty())
        return;
    std::string error;
    if (!LoadByExtension(path.toStdString(), state_, &error))
        ShowMessage(this, QString::fromStdString(error));
}

void CMainFrame::SaveListFile()
{
    const QString path = PickSaveFile(this, QStringLiteral("Save"), QLatin1String(kListFileFilter),
                                      QStringLiteral("tvw"));
    if (path.isEmpty())
        return;
    std::string error;
    if (!SaveByExtension(path.toStdString(), state_, &error))
        ShowMessage(this, QString::fromStdString(error));
}

void CMainFrame::ImportFile()
{
    const QString path =
        PickOpenFile(this, QStringLiteral("Import"), QStringLiteral("All Files (*)"));
    if (path.isEmpty())
        return;
    if (!ImportProxiesFromFile(path.toStdString(), state_.doc))
        ShowMessage(this, QStringLiteral("%1: the file cannot be read").arg(path));
}

void CMainFrame::StartCheckRun(ProxyFilter filter)
{
    if (AnyRunActive())
        return;
    JobMonitorWindow monitor(this);
    // Refreshes the view and carries out the automatic actions itself; a run with nothing to
    // check ends silently.
    tessival::StartCheckRun(state_.doc, filter, monitor, browserProxy_);
}

bool CMainFrame::AnyRunActive() const
{
    return JobMonitorWindow::Active() != nullptr || IsCheckRunActive();
}

void CMainFrame::ArmTimedCheck()
{
    if (!timedCheck_->IsRunning()) {
        timedCheckTimer_.stop();
        return;
    }
    timedCheckTimer_.start(static_cast<int>(timedCheck_->NextWait(TimedCheckNow()).count()));
}

void CMainFrame::OnTimedCheck()
{
    if (timedCheck_->Due(TimedCheckNow())) {
        const TimedCheckTick tick = DecideTimedCheck(state_.general, AnyRunActive());
        if (tick.showAndCheck) {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
            StartCheckRun(tick.filter);
        }
    }
    ArmTimedCheck();
}

void CMainFrame::OnTrayProxyItem(int id)
{
    if (browserProxy_ == nullptr || !ApplyTrayProxyItem(id, state_.doc, *browserProxy_))
        ShowMessage(this, QString::fromLatin1(kSetBrowserProxyError.data(),
                                              static_cast<int>(kSetBrowserProxyError.size())));
}

void CMainFrame::OnRemoveBrowserProxy()
{
    if (browserProxy_ == nullptr || !browserProxy_->RemoveBrowserProxy())
        ShowMessage(this, QString::fromLatin1(kRemoveBrowserProxyError.data(),
                                              static_cast<int>(kRemoveBrowserProxyError.size())));
}

} // namespace tessival::ui
