#pragma once

#include "history/HistorySummary.h"
#include "store/StoreDatabase.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

namespace tessival {

// Every entry's history summary as the database held it when read, found by entry: one read
// for a whole list, then lookups that never touch the database.
class HistorySnapshot final {
public:
    HistorySnapshot() = default;

    // The summaries beside the settings file of `home`; a folder without a database reads as
    // empty and gets none. `note` says why a database there could not be read.
    static HistorySnapshot Read(const std::filesystem::path& home, std::string& note);
    // Null reads as empty.
    static HistorySnapshot Read(std::shared_ptr<StoreDatabase> store);

    // Null when the entry was never checked (or its history was cleared).
    const HistorySummary* Find(const ProxyServer& entry) const;
    bool Empty() const { return summaries_.empty(); }

private:
    std::shared_ptr<StoreDatabase> store_; // keys the entries as the database does
    std::unordered_map<std::string, HistorySummary> summaries_;
};

} // namespace tessival
