/*
 * Keeps proxies in a plain vector and finds them by linear scan, so each add and update compares
 * held entries one by one. Sorting inserts every entry into a new vector at the place a scan
 * finds.
 */
#include "NaiveProxyList.h"

#include <algorithm>

namespace tessival::bench {

bool NaiveProxyList::AddNew(const ProxyServer& entry)
{
    for (const ProxyServer& held : entries_) {
        if (SameKey(held, entry))
            return false;
    }
    ProxyServer fresh = entry;
    // New entries start unchecked, whatever check fields the caller passed.
    fresh.ticked = 0;
    fresh.time = 0.0;
    fresh.status = ProxyStatus::NotChecked;
    entries_.push_back(std::move(fresh));
    return true;
}

bool NaiveProxyList::UpdateResult(const ProxyServer& entry)
{
    for (ProxyServer& held : entries_) {
        if (SameKey(held, entry)) {
            held.time = entry.time;
            held.status = entry.status;
            return true;
        }
    }
    return false;
}

void NaiveProxyList::SortBy(ProxySortKey key, SortDirection direction)
{
    const bool ascending = direction == SortDirection::Ascending;
    std::vector<ProxyServer> sorted;
    sorted.reserve(entries_.size());
    for (ProxyServer& entry : entries_) {
        // Each entry goes before the first sorted entry it precedes, or at the end. Descending
        // swaps Precedes' arguments.
        const auto before = std::find_if(sorted.begin(), sorted.end(), [&](const ProxyServer& s) {
            return ascending ? Precedes(entry, s, key) : Precedes(s, entry, key);
        });
        sorted.insert(before, std::move(entry));
    }
    entries_ = std::move(sorted);
}

} // namespace tessival::bench
