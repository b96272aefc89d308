#pragma once

#include <filesystem>

namespace tessival {

// $XDG_CONFIG_HOME when it is set to an absolute path, otherwise ~/.config. Empty when not even
// a home folder can be found.
std::filesystem::path XdgConfigHome();

} // namespace tessival
