/*
 * Adapts the proxy store for display and control: it gives each column's text, sorts by a column,
 * finds the nth ticked address and holds the check options with their active set, handing each
 * call to the store or to the option helpers.
 */
#include "core/TessivalDoc.h"

#include "core/Ipv4.h"

namespace tessival {

std::string ProxyColumnText(const ProxyServer& entry, int column)
{
    switch (column) {
    case 0:
        return entry.type;
    case 1:
        return FormatIpv4(entry.address);
    case 2:
        return std::to_string(entry.port);
    case 3:
        return entry.user;
    case 4:
        return entry.password;
    case 5:
        return StatusText(entry);
    case 6:
        return entry.remark;
    // Columns outside 0..6 show as empty text.
    default:
        return {};
    }
}

CTessivalDoc::CTessivalDoc()
    : activeChecks_(DeriveActiveCheckSet(DefaultCheckResources()))
{
}

void CTessivalDoc::SortByColumn(int column, SortDirection direction)
{
    // Out-of-range columns are ignored; the column number is cast straight to ProxySortKey, so
    // both must keep the same order.
    if (column >= 0 && column < kProxyColumnCount)
        store_.SortBy(static_cast<ProxySortKey>(column), direction);
}

bool CTessivalDoc::GetTickedAddress(std::size_t n, std::string& out) const
{
    ProxyServer entry;
    if (!store_.GetNthTicked(n, entry))
        return false;
    out = AddressPortText(entry);
    return true;
}

void CTessivalDoc::SetCheckOptions(const CheckOptions& options, const ActiveCheckSet& activeChecks)
{
    // Options pass through ApplyCheckOptions, while the active set is replaced exactly as given.
    ApplyCheckOptions(checkOptions_, options);
    activeChecks_ = activeChecks;
}

} // namespace tessival
