#include "ui/CTessivalApp.h"

#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "store/TypeMarks.h"
#include "system/BrowserProxySettings.h"
#include "ui/CTessivalView.h"
#include "ui/JobMonitorWindow.h"
#include "ui/SignalBridge.h"
#include "ui/WindowPlacement.h"
#include "ui/bars/DownloadList.h"
#include "ui/bars/ScanList.h"
#include "ui/bars/WorkspaceTree.h"
#include "ui/runs/MemoryRelease.h"
#include "ui/widgets/StatusNote.h"
#include "ui/widgets/UiHooks.h"

#include <QApplication>
#include <QSessionManager>
#include <QStatusBar>

namespace tessival::ui {

CTessivalApp::CTessivalApp(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
}

CTessivalApp::~CTessivalApp()
{
    frame_.reset(); // the view detaches from the document before the document goes
}

bool CTessivalApp::InitInstance()
{
    QCoreApplication::setOrganizationName(QLatin1String(kSettingsOrganization));
    QCoreApplication::setApplicationName(QLatin1String(kSettingsApplication));
    MoveLegacySettings();
    KeepLargeBlocksReturnable();
    // The installed menu entry: the desktop matches the window to it (icon, name).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.tessival"));
    SetFileDialogFolder(QString::fromStdString(options_.home.string()));
    if (!options_.browserProxy)
        options_.browserProxy = OpenDesktopProxySettings();

    // The document with its defaults, then the window that shows it (hidden).
    state_ = std::make_unique<AppState>();
    CMainFrame::Options frameOptions;
    frameOptions.allowTray = options_.allowTray;
    frame_ = std::make_unique<CMainFrame>(*state_, options_.home, options_.browserProxy.get(),
                                          frameOptions);

    // Only now: the settings fill controls that must exist.
    const SettingsLoadResult loaded =
        LoadSettings(options_.home / kSettingsFileName, *state_, &settingsNote_);
    // Its save at the end would replace a file that could not be read or kept.
    if (loaded == SettingsLoadResult::Refused)
        return false;
    if (loaded == SettingsLoadResult::Whole)
        settingsNote_.clear();
    frame_->View()->ApplyColumnWidths(state_->columnWidths.proxyList);
    // The bars' lists take their column widths from the settings just read.
    const JobMonitorFactory monitor =
        [frame = frame_.get()](QWidget* parent) -> std::unique_ptr<JobMonitor> {
        auto window = std::make_unique<JobMonitorWindow>(parent);
        frame->FollowRun(*window);
        return window;
    };
    auto* downloads = new DownloadList(*state_);
    downloads->SetJobMonitorFactory(monitor);
    downloads->SetDataFolder(options_.home);
    downloads->SetUntypedSink([this](const std::vector<ProxyServer>& untyped) {
        std::string note;
        if (!MarkUnknownTypes(options_.home, untyped, note))
            ShowStatusNote(frame_.get(), QString::fromStdString(note));
        frame_->ReloadFacts();
    });
    auto* scans = new ScanList(*state_);
    scans->SetJobMonitorFactory(monitor);
    frame_->InstallBarControls(new WorkspaceTree(*state_, options_.home), downloads, scans);

    frame_->ShowAtStartup();

    // The window may be hidden in the tray: closing it must not be taken for "last window".
    QApplication::setQuitOnLastWindowClosed(false);
    connect(frame_.get(), &CMainFrame::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    if (options_.handleSignals) {
        signals_ = new SignalBridge(this);
        connect(signals_, &SignalBridge::TerminationRequested, frame_.get(),
                &CMainFrame::RequestClose);
    }
    connect(qApp, &QGuiApplication::commitDataRequest, this, &CTessivalApp::OnSessionEnding);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!frame_->CloseSequenceDone())
            frame_->close();
    });
    return true;
}

void CTessivalApp::OnSessionEnding()
{
    // The session may still be cancelled, so write everything but keep running.
    if (!frame_->CloseSequenceDone())
        frame_->SaveState();
}

} // namespace tessival::ui
