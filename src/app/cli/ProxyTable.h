#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace tessival {
class ProxyList;
struct ProxyServer;
} // namespace tessival

namespace tessival::cli {

// Further columns after the list's own, by heading, with each entry's texts.
struct ExtraColumns {
    std::vector<std::string> headings;
    std::function<std::vector<std::string>(const ProxyServer&)> texts;
};

// The proxy list as an aligned text table; passwords are masked.
void WriteProxyTable(std::ostream& out, const ProxyList& list, const ExtraColumns* extra = nullptr);

} // namespace tessival::cli
