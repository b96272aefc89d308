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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage: tessival [--home DIR]\n\n"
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

} // namespace

int main(int argc, char** argv)
{
    // Before QApplication, which needs a display.
    if (AsksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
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
    const auto home = tessival::ChooseDataFolder(sources, &error);
    if (!home) {
        std::fprintf(stderr, "tessival: %s\n", error.c_str());
        return 2;
    }
    if (!tessival::PrepareDataFolder(*home, &error)) {
        std::fprintf(stderr, "tessival: %s\n", error.c_str());
        return 1;
    }

    // A command-line process changing the folder finishes first; from the moment the socket
    // listens, later ones work through this program instead of the file.
    auto lock = std::make_unique<tessival::FolderLock>();
    std::string holder;
    const auto locked = lock->TryLock(
        *home, "the desktop program (process " + std::to_string(::getpid()) + ")", &holder);
    if (locked == tessival::FolderLock::Result::Busy) {
        std::fprintf(stderr, "tessival: waiting for %s, which is using %s\n", holder.c_str(),
                     home->c_str());
        lock->Wait(nullptr);
    }
    tessival::RemoveLeftoverTemporaries(*home / tessival::kSettingsFileName);

    tessival::ui::CTessivalApp::Options options;
    options.home = *home;
    tessival::ui::CTessivalApp app(std::move(options));
    const bool started = app.InitInstance();
    if (!app.SettingsNote().empty())
        std::fprintf(stderr, "tessival: %s\n", app.SettingsNote().c_str());
    if (!started)
        return 1;
    tessival::ui::InstallExportCommand(*app.MainFrame(), app.State(),
                                       &app.MainFrame()->View()->ListModel()->Facts());
    tessival::ui::FolderLinkServer link(app.State(), *app.MainFrame(), *home);
    if (!link.Listen(&error))
        std::fprintf(stderr, "tessival: command-line changes cannot reach this window: %s\n",
                     error.c_str());
    lock.reset();
    return application.exec();
}
