#pragma once

// What the database held per entry when read, found by entry: one read for a whole list, then
// lookups that never touch the database.

#include "store/StoreDatabase.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace tessival {

template <typename Value>
class EntrySnapshot {
public:
    // Null when the entry has nothing.
    const Value* Find(const ProxyServer& entry) const
    {
        if (values_.empty())
            return nullptr;
        const auto found = values_.find(store_->EntryKey(entry));
        return found == values_.end() ? nullptr : &found->second;
    }
    bool Empty() const { return values_.empty(); }

protected:
    EntrySnapshot() = default;
    EntrySnapshot(std::shared_ptr<StoreDatabase> store,
                  std::unordered_map<std::string, Value> values)
        : store_(std::move(store))
        , values_(std::move(values))
    {
    }

private:
    std::shared_ptr<StoreDatabase> store_; // keys the entries as the database does
    std::unordered_map<std::string, Value> values_;
};

} // namespace tessival
