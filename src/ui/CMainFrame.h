#pragma once

#include "core/ProxyServer.h"
#include "ui/WindowPlacement.h"

#include <QMainWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QToolBar;
class QUndoStack;

namespace tessival {
struct AppState;
class BrowserProxySettings;
} // namespace tessival

namespace tessival::ui {

class BarToggles;
class CCoolBar;
class CTessivalView;
class CommandActions;
class HistoryPanel;
class JobMonitorWindow;
struct RunSummary;
class RunStopper;
class ServeToggle;
class TimedCheckScheduler;
class TrayIcon;

// The program's only top-level window: the proxy list view in the middle, the toolbar, the
// status bar and three docking bars around it, and the tray icon. Every command of the menus,
// the toolbar and the tray arrives in OnCommand; list commands are forwarded to the control that
// shows the list, by that control's own command identifier.
class CMainFrame final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMainFrame)

public:
    struct Options {
        // The tray icon is used only where the desktop has a tray; tests switch it off.
        bool allowTray = true;
    };

    // Builds the window hidden: bars, tray icon, placement and docking layout from QSettings.
    CMainFrame(AppState& state, std::filesystem::path home, BrowserProxySettings* browserProxy,
               Options options, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Start-up's last steps, after the settings file was read: the caption, the timed check,
    // and the window shown with the pending show command, or left in the tray.
    void ShowAtStartup();
    // Tray click and "Open Tessival": the pending show command once, afterwards as it was.
    void ShowMainWindow();
    // ShowMainWindow, then raised and made active (a second start on the same folder).
    void ShowInFront();

    bool OnCommand(int id);

    // The bars' own controls (workspace tree, download list, scan list) replace the placeholder
    // children; the Tool menu forwards to those that serve CommandTarget. Null keeps a child.
    void InstallBarControls(QWidget* workspaceTree, QWidget* downloadList, QWidget* scanList);
    // What "&Options..." runs.
    void SetOptionsCommand(std::function<void()> command) { optionsCommand_ = std::move(command); }

    // Ends the program through the close sequence; a run still active is asked to stop first.
    void RequestClose();
    // The close sequence's writes (placement, docking layout, settings file), without closing:
    // also what the desktop session asks for before it ends.
    void SaveState();
    bool CloseSequenceDone() const { return closeDone_; }

    // The end of a run: its summary in the status bar, and a notification when the window is
    // in the tray.
    void ShowRunSummary(const RunSummary& summary);
    // Connects a run's progress window to ShowRunSummary.
    void FollowRun(JobMonitorWindow& monitor);
    // The facts the checks left in the database, into the list view (after a check run that
    // did not start here).
    void ReloadFacts();

    CTessivalView* View() const { return view_; }
    ServeToggle* Serve() const { return serve_; }
    CCoolBar* WorkspaceBar() const { return workspaceBar_; }
    CCoolBar* DownloadBar() const { return downloadBar_; }
    QUndoStack* UndoStack() const { return undo_; }
    CCoolBar* ScanBar() const { return scanBar_; }
    HistoryPanel* HistoryPane() const { return historyPanel_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QAction* Action(int id) const;
    QMenu* TrayMenu() const;
    bool HasTray() const { return tray_ != nullptr; }
    int PendingShowCommand() const { return pendingShow_; }
    // The window's current placement as the close sequence writes it.
    WindowPlacement CurrentPlacement() const;

signals:
    // A run's summary, as the status bar shows it.
    void RunSummaryShown(const QString& text);
    // The close sequence has run and the window is closed.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateStatusBar();
    bool Forward(int id);
    void RunOptionsCommand();
    // "Download before the timed check", as the database holds it now.
    bool DownloadBeforeTimedCheck() const;
    // `only`: the list positions to check instead of those matching `filter`.
    void StartCheckRun(ProxyFilter filter, const std::vector<std::size_t>* only = nullptr);
    void DeleteAllProxies();
    void DeleteNotWorking();
    void ShowWithCommand(int showCommand);

    AppState& state_;
    std::filesystem::path home_;
    BrowserProxySettings* browserProxy_;
    Options options_;

    CTessivalView* view_ = nullptr;
    QUndoStack* undo_ = nullptr; // the deletes of all three lists, while the window is open
    std::unique_ptr<CommandActions> actions_;
    std::unique_ptr<BarToggles> toggles_;
    QToolBar* toolBar_ = nullptr;
    HistoryPanel* historyPanel_ = nullptr;
    CCoolBar* workspaceBar_ = nullptr;
    CCoolBar* downloadBar_ = nullptr;
    CCoolBar* scanBar_ = nullptr;
    TrayIcon* tray_ = nullptr;
    TimedCheckScheduler* timedCheck_ = nullptr;
    RunStopper* runStopper_ = nullptr;
    ServeToggle* serve_ = nullptr;
    std::function<void()> optionsCommand_;

    WindowPlacement placement_;
    int pendingShow_ = kNoPendingShow;
    bool closeDone_ = false;
};

} // namespace tessival::ui
