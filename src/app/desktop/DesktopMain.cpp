// tessival: the desktop program. `tessival [--home DIR]`; DIR holds Tessival.ini, as for
// tessival-cli (default: the folder of the executable).
#include "core/DataFolder.h"
#include "ui/CTessivalApp.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kUsage = "usage: tessival [--home DIR]\n\n"
                               "DIR holds Tessival.ini (default: the folder of the executable).\n";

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
    std::filesystem::path home;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--home") && i + 1 < arguments.size()) {
            home = arguments[++i].toStdString();
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (home.empty())
        home = tessival::ExecutableFolder();
    std::error_code error;
    if (!std::filesystem::is_directory(home, error)) {
        std::fprintf(stderr, "tessival: %s: not a folder\n", home.string().c_str());
        return 1;
    }

    tessival::ui::CTessivalApp::Options options;
    options.home = home;
    tessival::ui::CTessivalApp app(std::move(options));
    if (!app.InitInstance())
        return 1;
    if (!app.SettingsNote().empty())
        std::fprintf(stderr, "tessival: %s\n", app.SettingsNote().c_str());
    return application.exec();
}
