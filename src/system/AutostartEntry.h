#pragma once

#include <filesystem>
#include <string_view>

namespace tessival {

// The file name the desktop program is installed under; the entry names it whatever the
// running file is called, so every start-up runs the desktop program.
inline constexpr std::string_view kDesktopExecutableName = "tessival";

// $XDG_CONFIG_HOME/autostart/tessival.desktop (default ~/.config/autostart/tessival.desktop).
std::filesystem::path AutostartEntryFile();

// 1 when the entry's command is `executableFolder`/tessival, 0 otherwise: no entry, one that
// cannot be read, one that starts another copy, or one the desktop is told to skip
// (Hidden=true, X-GNOME-Autostart-enabled=false).
int ReadRunAtStartup(const std::filesystem::path& executableFolder,
                     const std::filesystem::path& entryFile = AutostartEntryFile());

// On: writes the entry that starts this copy, replacing any other. Off: removes the entry; an
// entry that is already gone counts as removed. False when that fails, or when the folder's
// name is not UTF-8 (a desktop entry cannot carry it).
bool WriteRunAtStartup(bool on, const std::filesystem::path& executableFolder,
                       const std::filesystem::path& entryFile = AutostartEntryFile());

} // namespace tessival
