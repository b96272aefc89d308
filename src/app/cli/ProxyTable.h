#pragma once

#include <iosfwd>

namespace tessival {
class ProxyList;
}

namespace tessival::cli {

// The proxy list as an aligned text table; passwords are masked.
void WriteProxyTable(std::ostream& out, const ProxyList& list);

} // namespace tessival::cli
