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

// What "list --columns" names, in the table's order: the list's own columns, then the facts'
// and the history's (their headings in lower case, "-" for a space).
const std::vector<std::string>& ProxyTableColumnNames();
// The columns a terminal gets unless others are asked for.
const std::vector<std::string>& CompactProxyTableColumns();

// Entries of the proxy list as an aligned text table with a count line; passwords are masked
// and control bytes made visible. `only`, when given, names the columns to show, in the table's
// order; a column it names that `extra` lacks is left out.
void WriteProxyTable(std::ostream& out, const std::vector<ProxyServer>& entries,
                     const ExtraColumns* extra = nullptr,
                     const std::vector<std::string>* only = nullptr);

} // namespace tessival::cli
