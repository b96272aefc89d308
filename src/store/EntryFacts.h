#pragma once

// What a check learnt about an entry beyond status and time: why it failed, how anonymous it
// is, where its traffic leaves, and when it was last checked.

#include "store/StoreDatabase.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

namespace tessival {

struct EntryFacts {
    std::string reason;           // empty when the last check passed
    std::string level;            // "transparent", "anonymous", "elite" or empty
    std::string exitAddress;      // as the judge saw it
    std::string country;          // two letters or empty
    std::int64_t lastChecked = 0; // seconds since 1970 (UTC); 0: never
    std::string target = {};      // "passed", "failed", or empty: no target was asked

    bool operator==(const EntryFacts&) const = default;
};

bool CreateEntryFactsTable(StoreDatabase& store);

// Writes every pair in one transaction.
bool WriteEntryFacts(StoreDatabase& store,
                     std::span<const std::pair<ProxyServer, EntryFacts>> batch);
// The same inside a transaction the caller holds on the store's `db`.
bool WriteEntryFactsIn(StoreDatabase& store, sqlite3* db,
                       std::span<const std::pair<ProxyServer, EntryFacts>> batch);

// The facts of every entry that has some, by StoreDatabase::EntryKey.
std::unordered_map<std::string, EntryFacts> ReadAllEntryFacts(StoreDatabase& store);

// The time of a check as "YYYY-MM-DD HH:MM:SS" (UTC); empty for never.
std::string LastCheckedText(std::int64_t seconds);

} // namespace tessival
