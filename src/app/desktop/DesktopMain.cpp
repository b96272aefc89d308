// tessival: the desktop program. `tessival [--home DIR]`; DIR holds Tessival.ini, chosen as for
// tessival-cli.
#include "core/DataFolder.h"
#include "core/FileIo.h"
#include "core/FolderLock.h"
#include "core/SettingsFile.h"
#include "system/XdgPaths.h"
#include "ui/CMainFrame.h"
#include "ui/CTessivalApp.h"
#include "ui/CTessivalView.h"
#include "ui/ProxyListModel.h"
#include "ui/export/ExportCommand.h"
#include "ui/folderlink/FolderLinkServer.h"

#include <QApplication>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage: tessival [--home DIR] [--version]\n\n"
    "DIR holds Tessival.ini. Without --home: $TESSIVAL_HOME, else the executable's folder when\n"
    "it holds Tessival.ini, else $XDG_CONFIG_HOME/tessival (~/.config/tessival).\n";

bool AsksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

// The folder's lock, after any command-line process changing the folder has finished. Null
// when a window already has the folder open: it was asked to come to the front instead, and
// this process is not needed (`exitCode` 0), or the folder stays held by another window that
// cannot be reached (1).
std::unique_ptr<tessival::FolderLock> TakeFolder(const std::filesystem::path& home, int& exitCode)
{
    exitCode = 0;
    using Clock = std::chrono::steady_clock;
    const std::string me = "the desktop program (process " + std::to_string(::getpid()) + ")";
    const auto handedOver = [&home] {
        std::string note;
        switch (tessival::ui::HandToOpenWindow(home, &note)) {
        case tessival::ui::HandOver::Raised:
            std::fprintf(stderr, "tessival: %s\n", note.c_str());
            return true;
        case tessival::ui::HandOver::Foreign:
            std::fprintf(stderr, "tessival: %s\n", note.c_str());
            return false;
        case tessival::ui::HandOver::NoWindow:
            return false;
        }
        return false;
    };
    // A window that is still opening the folder holds its lock until its socket answers.
    const auto giveUp = Clock::now() + std::chrono::seconds(30);
    bool told = false;
    for (;;) {
        if (handedOver())
            return nullptr;
        auto lock = std::make_unique<tessival::FolderLock>();
        std::string holder;
        switch (lock->TryLock(home, me, &holder)) {
        case tessival::FolderLock::Result::Locked:
        case tessival::FolderLock::Result::Failed: // unlocked, as before there was a lock
            return lock;
        case tessival::FolderLock::Result::Busy:
            break;
        }
        if (!told)
            std::fprintf(stderr, "tessival: waiting for %s, which is using %s\n", holder.c_str(),
                         home.c_str());
        told = true;
        if (holder.rfind("the desktop program", 0) != 0) {
            // A command-line process: it ends by itself. A window may have opened the folder
            // meanwhile.
            lock->Wait(nullptr);
            if (handedOver())
                return nullptr;
            return lock;
        }
        if (Clock::now() > giveUp) {
            std::fprintf(stderr, "tessival: %s has %s open\n", holder.c_str(), home.c_str());
            exitCode = 1;
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before QApplication, which needs a display.
    if (AsksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("tessival " TESSIVAL_VERSION "\n", stdout);
            return 0;
        }
    }
    QApplication application(argc, argv);

    // Qt has taken its own options (-platform, -style, ...); what is left is ours.
    const QStringList arguments = QCoreApplication::arguments();
    tessival::DataFolderSources sources;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--home") && i + 1 < arguments.size()) {
            sources.homeOption = arguments[++i].toStdString();
        } else if (arguments[i].startsWith(QLatin1String("--home="))) {
            sources.homeOption = arguments[i].mid(7).toStdString();
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (const char* variable = std::getenv("TESSIVAL_HOME"))
        sources.homeVariable = variable;
    sources.executableFolder = tessival::ExecutableFolder();
    sources.configHome = tessival::XdgConfigHome();
    std::string error;
    auto home = tessival::ChooseDataFolder(sources, &error);
    if (home)
        home = tessival::AbsoluteFolder(*home); // the socket's name must not depend on the cwd
    if (!home) {
        std::fprintf(stderr, "tessival: %s\n", error.c_str());
        return 2;
    }
    if (!tessival::PrepareDataFolder(*home, &error)) {
        std::fprintf(stderr, "tessival: %s\n", error.c_str());
        return 1;
    }

    int exitCode = 0;
    auto lock = TakeFolder(*home, exitCode);
    if (!lock)
        return exitCode;
    tessival::RemoveLeftoverTemporaries(*home / tessival::kSettingsFileName);

    tessival::ui::CTessivalApp::Options options;
    options.home = *home;
    tessival::ui::CTessivalApp app(std::move(options));
    const bool started = app.InitInstance();
    if (!app.SettingsNote().empty())
        std::fprintf(stderr, "tessival: %s\n", app.SettingsNote().c_str());
    if (!started)
        return 1;
    const tessival::ui::ProxyListModel& model = *app.MainFrame()->View()->ListModel();
    tessival::ui::InstallExportCommand(*app.MainFrame(), app.State(), &model.Facts(),
                                       &model.History());
    tessival::ui::FolderLinkServer link(app.State(), *app.MainFrame(), *home);
    if (link.Listen(&error))
        lock.reset(); // from here command-line processes work through the socket
    else
        // Without the socket a command-line change would be written over by this window's
        // save at exit: the folder stays locked until then, so such changes wait instead.
        std::fprintf(stderr,
                     "tessival: command-line changes cannot reach this window (%s); they wait "
                     "until it closes\n",
                     error.c_str());
    return application.exec();
}
