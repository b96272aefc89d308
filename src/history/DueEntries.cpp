/*
 * Walks the list once and keeps each position whose entry has no summary or whose DueAt time has
 * already come.
 */
#include "history/DueEntries.h"

#include "store/RefreshOptions.h"

namespace tessival {

std::vector<std::size_t> DuePositions(const ProxyList& list, const HistorySnapshot& history,
                                      std::uint32_t recheckHours, std::int64_t now)
{
    std::vector<std::size_t> due;
    ProxyServer entry;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        // An entry GetAt cannot read is skipped, so it is never reported due.
        if (!list.GetAt(i, entry))
            continue;
        const HistorySummary* summary = history.Find(entry);
        if (!summary ||
            DueAt(summary->lastChecked, summary->consecutiveFailures, recheckHours) <= now)
            due.push_back(i);
    }
    return due;
}

} // namespace tessival
