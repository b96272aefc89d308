#pragma once

#include "core/ProxyServer.h"

#include <cstddef>
#include <filesystem>

namespace tessival::bench {

// The entry the generated text holds at `index`: distinct addresses for every index below
// 2^32 - 1, ports 1 to 65535, every fifth one marked SOCKS5 and every seventh HTTPS.
ProxyServer GeneratedEntry(std::size_t index);

// Writes a proxy-list page of `count` distinct entries among markup, times, version numbers
// and other colons and dots the extractor must pass over. Returns the file's size in bytes.
std::size_t WriteImportText(const std::filesystem::path& path, std::size_t count);

} // namespace tessival::bench
