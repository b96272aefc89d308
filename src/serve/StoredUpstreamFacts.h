#pragma once

#include "core/ProxyServer.h"
#include "serve/UpstreamPool.h"

#include <filesystem>
#include <vector>

namespace tessival::serve {

// Each entry's facts and history from the database beside the settings file of `home`.
std::vector<UpstreamFacts> ReadUpstreamFacts(const std::filesystem::path& home,
                                             const std::vector<ProxyServer>& entries);

} // namespace tessival::serve
