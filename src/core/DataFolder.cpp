#include "core/DataFolder.h"

#include "core/SettingsFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace tessival {

std::filesystem::path ExecutableFolder()
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::filesystem::current_path();
    return executable.parent_path();
}

std::optional<std::filesystem::path> ChooseDataFolder(const DataFolderSources& sources,
                                                      std::string* error)
{
    if (sources.homeOption) {
        if (sources.homeOption->empty()) {
            if (error)
                *error = "--home needs a folder name";
            return std::nullopt;
        }
        return std::filesystem::path(*sources.homeOption);
    }
    if (sources.homeVariable && !sources.homeVariable->empty())
        return std::filesystem::path(*sources.homeVariable);
    std::error_code ignored;
    if (!sources.executableFolder.empty() &&
        std::filesystem::exists(sources.executableFolder / kSettingsFileName, ignored))
        return sources.executableFolder;
    if (sources.configHome.empty()) {
        if (error)
            *error = "no data folder: set HOME, TESSIVAL_HOME or give --home DIR";
        return std::nullopt;
    }
    return sources.configHome / "tessival";
}

std::filesystem::path AbsoluteFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    return error ? folder : absolute.lexically_normal();
}

bool PrepareDataFolder(const std::filesystem::path& folder, std::string* error)
{
    std::error_code status;
    if (!std::filesystem::exists(folder, status)) {
        // Create each missing level owner-only: the folder will hold passwords.
        std::vector<std::filesystem::path> missing;
        for (auto level = folder; !level.empty() && !std::filesystem::exists(level, status);
             level = level.parent_path()) {
            missing.push_back(level);
            if (level == level.parent_path())
                break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
                if (error)
                    *error = it->string() + ": " + std::strerror(errno);
                return false;
            }
        }
    }
    if (!std::filesystem::is_directory(folder, status)) {
        if (error)
            *error = folder.string() + ": not a folder";
        return false;
    }
    return true;
}

} // namespace tessival
