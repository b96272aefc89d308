/*
 * Decides which proxy-list entries an export or listing covers by combining the list filter, a
 * type compared in any case and an optional status. It also maps statuses to the words the command
 * line uses for them.
 */
#include "export/ExportSelection.h"

#include "core/ProxyList.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <cctype>

namespace tessival {

bool ExportSelection::Selects(const ProxyServer& entry) const
{
    if (!MatchesFilter(entry, filter))
        return false;
    // Both sides are upper-cased before comparing, so "socks5" matches "SOCKS5".
    if (!type.empty() && AsciiUpper(entry.type) != AsciiUpper(type))
        return false;
    return !status || entry.status == *status;
}

const std::vector<StatusName>& StatusNames()
{
    static const std::vector<StatusName> names = {
        {"working", ProxyStatus::Working},
        {"not-checked", ProxyStatus::NotChecked},
        {"not-connected", ProxyStatus::NotConnected},
        {"not-matched", ProxyStatus::NotMatched},
        {"need-password", ProxyStatus::NeedPassword},
    };
    return names;
}

std::string_view NameOfStatus(ProxyStatus status)
{
    for (const StatusName& name : StatusNames()) {
        if (name.status == status)
            return name.name;
    }
    return "unknown";
}

std::vector<ProxyServer> SelectedEntries(const ProxyList& list, const ExportSelection& selection)
{
    std::vector<ProxyServer> entries;
    ProxyServer entry;
    // GetAt is called with rising indexes until it returns false, and each selected entry is
    // copied out.
    for (std::size_t i = 0; list.GetAt(i, entry); ++i) {
        if (selection.Selects(entry))
            entries.push_back(entry);
    }
    return entries;
}

} // namespace tessival
