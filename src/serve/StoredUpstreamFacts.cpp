/*
 * Builds one UpstreamFacts per entry, in the entries' order, from the fact snapshot and the
 * history snapshot read from `home`. An entry that a snapshot does not know keeps a
 * default-constructed part for that snapshot.
 */
#include "serve/StoredUpstreamFacts.h"

#include "history/HistorySnapshot.h"
#include "store/FactSnapshot.h"

namespace tessival::serve {

std::vector<UpstreamFacts> ReadUpstreamFacts(const std::filesystem::path& home,
                                             const std::vector<ProxyServer>& entries)
{
    // Both reads write into this note, and nothing reads it afterwards.
    std::string note;
    const FactSnapshot facts = FactSnapshot::Read(home, note);
    const HistorySnapshot history = HistorySnapshot::Read(home, note);
    std::vector<UpstreamFacts> all;
    all.reserve(entries.size());
    for (const ProxyServer& entry : entries) {
        UpstreamFacts one;
        if (const EntryFacts* found = facts.Find(entry))
            one.facts = *found;
        if (const HistorySummary* found = history.Find(entry))
            one.history = *found;
        all.push_back(std::move(one));
    }
    return all;
}

} // namespace tessival::serve
