#pragma once

#include "export/ExportSelection.h"

#include <CLI/App.hpp>
#include <string>

namespace tessival::cli {

// --filter, --type and --status, as `list`, `export`, `remove` and `clear` take them.
struct ProxySelection {
    std::string filter = "all";
    std::string type;
    std::string status;

    ExportSelection Selection() const;
};

void AddSelectionOptions(CLI::App& command, ProxySelection& selection);

} // namespace tessival::cli
