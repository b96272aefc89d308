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

// Calls its argument once for each entry of a table, in order; may be called more than once.
using EachEntry = std::function<void(const std::function<void(const ProxyServer&)>& visit)>;

// Entries of the proxy list as an aligned text table with a count line; passwords are masked
// and control bytes made visible. `only`, when given, names the columns to show, in the table's
// order; a column it names that `extra` lacks is left out.
// The rows are made twice, once for the widths and once to print, and never held all at once:
// a million entries cost no more memory than one.
void WriteProxyTable(std::ostream& out, const EachEntry& entries,
                     const ExtraColumns* extra = nullptr,
                     const std::vector<std::string>* only = nullptr);

} // namespace tessival::cli
