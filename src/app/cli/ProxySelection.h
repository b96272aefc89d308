#pragma once

#include "core/ProxyServer.h"

#include <CLI/App.hpp>
#include <string>
#include <vector>

namespace tessival {
class ProxyList;
}

namespace tessival::cli {

// Which entries of the proxy list a command works on: --filter, --type and --status, as
// `list`, `export`, `remove` and `clear` take them.
struct ProxySelection {
    std::string filter = "all";
    std::string type;
    std::string status;

    bool Any() const { return filter != "all" || !type.empty() || !status.empty(); }
    bool Selects(const ProxyServer& entry) const;
};

void AddSelectionOptions(CLI::App& command, ProxySelection& selection);

// The entries `selection` picks, in list order.
std::vector<ProxyServer> SelectedEntries(const ProxyList& list, const ProxySelection& selection);

} // namespace tessival::cli
