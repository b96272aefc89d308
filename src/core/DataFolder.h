#pragma once

#include <filesystem>

namespace tessival {

// The folder of the running executable: the default home of the settings file.
std::filesystem::path ExecutableFolder();

} // namespace tessival
