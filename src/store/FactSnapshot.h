#pragma once

#include "store/EntryFacts.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

namespace tessival {

// The facts of every entry as the database held them when read, found by entry: one read for a
// whole list, then lookups that never touch the database.
class FactSnapshot final {
public:
    FactSnapshot() = default;

    // The facts beside the settings file of `home`. A folder without a database reads as
    // empty and gets none; `note` says why a database there could not be read.
    static FactSnapshot Read(const std::filesystem::path& home, std::string& note);
    // The facts `store` holds now; null reads as empty.
    static FactSnapshot Read(std::shared_ptr<StoreDatabase> store);

    // Null when the entry has none.
    const EntryFacts* Find(const ProxyServer& entry) const;
    bool Empty() const { return facts_.empty(); }

private:
    std::shared_ptr<StoreDatabase> store_; // keys the entries as the database does
    std::unordered_map<std::string, EntryFacts> facts_;
};

} // namespace tessival
