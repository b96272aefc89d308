#pragma once

#include "core/ProxyServer.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace tessival::cli {

// Further columns after the list's own, by heading, with each entry's texts.
struct ExtraColumns {
    std::vector<std::string> headings;
    std::function<std::vector<std::string>(const ProxyServer&)> texts;
};

// Entries of the proxy list as an aligned text table with a count line; passwords are masked
// and control bytes made visible.
void WriteProxyTable(std::ostream& out, const std::vector<ProxyServer>& entries,
                     const ExtraColumns* extra = nullptr);

} // namespace tessival::cli
