#pragma once

#include "core/ProxyServer.h"

#include <iosfwd>
#include <vector>

namespace tessival::cli {

// Entries of the proxy list as an aligned text table with a count line; passwords are masked
// and control bytes made visible.
void WriteProxyTable(std::ostream& out, const std::vector<ProxyServer>& entries);

} // namespace tessival::cli
