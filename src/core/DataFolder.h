#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessival {

// The folder of the running executable.
std::filesystem::path ExecutableFolder();

// Where a data folder may come from, most specific first.
struct DataFolderSources {
    std::optional<std::string> homeOption;   // --home DIR
    std::optional<std::string> homeVariable; // TESSIVAL_HOME
    std::filesystem::path executableFolder;
    std::filesystem::path configHome; // $XDG_CONFIG_HOME or ~/.config; empty when unknown
};

// The data folder both programs use: --home, else TESSIVAL_HOME, else the executable's folder
// when it already holds the settings file (a portable copy), else <config home>/tessival.
// Nothing, with `error` set, when --home is empty or no folder can be named at all.
std::optional<std::filesystem::path> ChooseDataFolder(const DataFolderSources& sources,
                                                      std::string* error);

// `folder` made absolute against the current folder (unchanged when that cannot be read), so
// names derived from it, the folder's socket among them, stay the same wherever it is used.
std::filesystem::path AbsoluteFolder(const std::filesystem::path& folder);

// Creates the folder (and any missing parents) readable by its owner only when it does not
// exist yet. False, with `error` set, when it cannot be created or is not a folder.
bool PrepareDataFolder(const std::filesystem::path& folder, std::string* error);

} // namespace tessival
