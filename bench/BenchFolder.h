#pragma once

#include <filesystem>

namespace tessival::bench {

// A new folder under $TMPDIR (or /tmp) for a run's data; throws when none can be made.
std::filesystem::path MakeTemporaryFolder();

} // namespace tessival::bench
