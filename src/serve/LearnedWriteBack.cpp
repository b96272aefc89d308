/*
 * Writes back what serving probes learned. ApplyLearned turns each learned status into a result
 * entry and hands the whole batch to the store's result update. WriteLearnedReasons merges each
 * reason into the entry's stored facts and appends one history check per entry, with both writes
 * in a single database transaction.
 */
#include "serve/LearnedWriteBack.h"

#include "core/TessivalDoc.h"
#include "history/CheckHistory.h"
#include "store/EntryFacts.h"

#include <chrono>
#include <mutex>

namespace tessival::serve {

std::size_t ApplyLearned(CTessivalDoc& doc, const std::vector<LearnedStatus>& aside)
{
    std::vector<ProxyServer> results;
    results.reserve(aside.size());
    for (const LearnedStatus& upstream : aside) {
        ProxyServer result = upstream.entry;
        result.status = upstream.status;
        // Only a working upstream's time is kept; a failed one is recorded with 0.
        result.time = upstream.status == ProxyStatus::Working ? upstream.seconds : 0.0;
        results.push_back(std::move(result));
    }
    return doc.Store().UpdateResults(results);
}

bool WriteLearnedReasons(StoreDatabase& store, const std::vector<LearnedStatus>& aside)
{
    // With nothing learned, the database is not touched at all.
    if (aside.empty())
        return true;
    const auto known = ReadAllEntryFacts(store);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::vector<std::pair<ProxyServer, EntryFacts>> batch;
    HistoryBatch checks;
    for (const LearnedStatus& upstream : aside) {
        EntryFacts facts;
        // Existing facts are copied so that only the reason and lastChecked change; an entry with
        // no stored facts starts from default ones.
        if (const auto found = known.find(store.EntryKey(upstream.entry)); found != known.end())
            facts = found->second;
        facts.reason = upstream.reason;
        facts.lastChecked = now;
        batch.emplace_back(upstream.entry, facts);
        HistoryCheck check;
        check.checkedAt = now;
        check.status = upstream.status;
        check.seconds = upstream.seconds;
        check.reason = upstream.reason;
        checks.emplace_back(upstream.entry, std::move(check));
    }
    // Without its tables the history is left out, never the reasons written beside it.
    const bool keepHistory = CreateHistoryTables(store);
    const HistoryOptions limits = LoadHistoryOptions(store);
    return store.InTransaction([&](sqlite3* db) {
        // Because && short-circuits, history is appended only after the facts were written
        // successfully.
        return WriteEntryFactsIn(store, db, batch) &&
               (!keepHistory || AppendHistoryIn(store, db, checks, limits, now));
    });
}

} // namespace tessival::serve
