#pragma once

#include "serve/UpstreamPool.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tessival::cli {

// Writes the upstreams a serving session set aside into the data folder: their status into
// the settings file (or into the desktop program's state while it has the folder open), their
// reason into the database. False when the folder is busy now (`wait` false) or cannot be
// written; `error` then says why, and the caller keeps them for a later try.
bool SaveLearned(const std::filesystem::path& home, const std::vector<serve::LearnedStatus>& aside,
                 bool wait, std::string& error);

} // namespace tessival::cli
