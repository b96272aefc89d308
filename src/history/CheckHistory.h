#pragma once

// Every check's outcome per entry, kept beside the facts in the database, keyed like them by
// the entry's hashed key: an entry deleted from the list keeps its checks, and they come back
// when it is added again. Each entry keeps at most the last `keepChecks` checks, none older
// than `keepDays`; a summary per entry is kept up to date in the same transaction, so a whole
// list's numbers are one read.

#include "core/ProxyServer.h"
#include "history/HistoryOptions.h"
#include "history/HistorySummary.h"
#include "store/StoreDatabase.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessival {

struct HistoryCheck {
    std::int64_t checkedAt = 0; // seconds since 1970 (UTC)
    ProxyStatus status = ProxyStatus::NotConnected;
    double seconds = 0.0; // the time of a working check
    std::string reason;   // why it failed; empty when working
    std::string level;
    std::string exitAddress;
    std::uint32_t attempt = 0; // 0: the run's first probe of the entry; n: its n-th retry

    bool Working() const { return status == ProxyStatus::Working; }
    bool operator==(const HistoryCheck&) const = default;
};

using HistoryBatch = std::vector<std::pair<ProxyServer, HistoryCheck>>;

bool CreateHistoryTables(StoreDatabase& store);

// Appends the checks, prunes each entry to the limits and renews its summary. `db` is the
// store's, inside a transaction the caller holds (the check run writes facts in the same one).
bool AppendHistoryIn(StoreDatabase& store, sqlite3* db,
                     std::span<const std::pair<ProxyServer, HistoryCheck>> batch,
                     const HistoryOptions& limits, std::int64_t now);
// The same in a transaction of its own.
bool AppendHistory(StoreDatabase& store,
                   std::span<const std::pair<ProxyServer, HistoryCheck>> batch,
                   const HistoryOptions& limits, std::int64_t now);

// Drops every check older than the age limit and renews the summaries it touched.
bool PruneHistoryByAge(StoreDatabase& store, const HistoryOptions& limits, std::int64_t now);

// The entry's checks, oldest first.
std::vector<HistoryCheck> ReadEntryHistory(StoreDatabase& store, const ProxyServer& entry);
// Forgets the entry's checks and summary; the number of checks dropped, or -1 on failure.
std::int64_t ClearEntryHistory(StoreDatabase& store, const ProxyServer& entry);

// The summary of every entry with checks, by StoreDatabase::EntryKey: one read.
std::unordered_map<std::string, HistorySummary> ReadAllHistorySummaries(StoreDatabase& store);

} // namespace tessival
