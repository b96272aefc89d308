#pragma once

#include "core/ProxyServer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessival {

class ProxyList;

// Which entries of the proxy list an export, a listing or a removal works on.
struct ExportSelection {
    ProxyFilter filter = ProxyFilter::All;
    std::string type;                  // empty: any; compared in any letter case
    std::optional<ProxyStatus> status; // the last check's result

    bool Any() const { return filter != ProxyFilter::All || !type.empty() || status; }
    bool Selects(const ProxyServer& entry) const;
};

// The words the command line and the export dialog name the results with, in this order.
struct StatusName {
    std::string_view name;
    ProxyStatus status;
};
const std::vector<StatusName>& StatusNames();
std::string_view NameOfStatus(ProxyStatus status); // "unknown" for any other value

// The entries `selection` picks, in list order.
std::vector<ProxyServer> SelectedEntries(const ProxyList& list, const ExportSelection& selection);

} // namespace tessival
