#pragma once

#include "system/BrowserProxySettings.h"
#include "ui/CMainFrame.h"

#include <QObject>
#include <filesystem>
#include <memory>

namespace tessival {
struct AppState;
} // namespace tessival

namespace tessival::ui {

class SignalBridge;

// Brings the program up in a fixed order (window first, then the settings file, then showing)
// and makes every way out (close box, Exit, tray Exit, SIGTERM/SIGINT, the session ending) run
// the main window's one close sequence.
class CTessivalApp final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CTessivalApp)

public:
    struct Options {
        std::filesystem::path home; // holds Tessival.ini
        // Null: the desktop's own proxy settings.
        std::unique_ptr<BrowserProxySettings> browserProxy;
        bool allowTray = true;
        bool handleSignals = true;
    };

    explicit CTessivalApp(Options options, QObject* parent = nullptr);
    ~CTessivalApp() override;

    // The start-up sequence; false when the main window could not be made.
    bool InitInstance();

    CMainFrame* MainFrame() const { return frame_.get(); }
    AppState& State() { return *state_; }
    // What LoadSettings said when the file was not read whole; empty otherwise.
    const std::string& SettingsNote() const { return settingsNote_; }

private:
    void OnSessionEnding();

    Options options_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<CMainFrame> frame_;
    SignalBridge* signals_ = nullptr;
    std::string settingsNote_;
};

} // namespace tessival::ui
