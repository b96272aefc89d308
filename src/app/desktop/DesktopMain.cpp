// tessival: the desktop program. `tessival [--home DIR]`; DIR holds Tessival.ini, as for
// tessival-cli (default: the folder of the executable).
#include "core/DataFolder.h"
#include "ui/CTessivalApp.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kUsage = "usage: tessival [--home DIR]\n\n"
                               "DIR holds Tessival.ini (default: the folder of the executable).\n";

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path home;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            home = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strncmp(argv[i], "-", 1) != 0 || std::strcmp(argv[i], "--home") == 0) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        // Other dash options belong to Qt (-platform, -style, ...), which takes them below.
    }
    if (home.empty())
        home = tessival::ExecutableFolder();
    std::error_code error;
    if (!std::filesystem::is_directory(home, error)) {
        std::fprintf(stderr, "tessival: %s: not a folder\n", home.string().c_str());
        return 1;
    }

    QApplication application(argc, argv);
    tessival::ui::CTessivalApp::Options options;
    options.home = home;
    tessival::ui::CTessivalApp app(std::move(options));
    if (!app.InitInstance())
        return 1;
    if (!app.SettingsNote().empty())
        std::fprintf(stderr, "tessival: %s\n", app.SettingsNote().c_str());
    return application.exec();
}
