#pragma once

#include "core/ProxyServer.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessival {
class ProxyList;
}

namespace tessival::test {

// An entry with the key fields given and the rest at the values of a new entry.
ProxyServer MakeProxy(std::string_view type, std::string_view dotted, std::uint16_t port,
                      std::string_view user = {}, std::string_view password = {},
                      std::string_view remark = {});

// All nine fields on one line, the time exact, so lists compare with readable failures.
std::string Describe(const ProxyServer& entry);
std::vector<std::string> Describe(const ProxyList& list);

// "TYPE a.b.c.d port" of every entry in list order: what the extractor tables speak of.
std::vector<std::string> KeyTexts(const ProxyList& list);

// "TYPE a.b.c.d:port" of every entry, order left out: what a run with several workers added.
std::set<std::string> EntrySet(const ProxyList& list);

} // namespace tessival::test
