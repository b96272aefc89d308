#pragma once

#include "UiTestSupport.h"
#include "support/TempDir.h"
#include "ui/CTessivalApp.h"

#include <QSettings>
#include <memory>

namespace tessival::test {

// The desktop program started as its main() starts it, in a fresh home folder, with the window's
// QSettings in a fresh profile folder, without a tray.
class DesktopFixture final {
public:
    DesktopFixture()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(profile_.Path().string()));
    }

    const TempDir& Home() const { return home_; }

    // Null when start-up failed. Without `browserProxy`, a recording one stands in for the
    // desktop's proxy settings.
    std::unique_ptr<ui::CTessivalApp>
    Start(std::unique_ptr<BrowserProxySettings> browserProxy = nullptr, bool handleSignals = false)
    {
        ui::CTessivalApp::Options options;
        options.home = home_.Path();
        options.browserProxy =
            browserProxy ? std::move(browserProxy) : std::make_unique<RecordingBrowserProxy>();
        options.allowTray = false;
        options.handleSignals = handleSignals;
        auto app = std::make_unique<ui::CTessivalApp>(std::move(options));
        if (!app->InitInstance())
            return nullptr;
        return app;
    }

private:
    TempDir home_;
    TempDir profile_;
};

} // namespace tessival::test
