#pragma once

#include "core/LargeMemory.h"
#include "core/ProxyServer.h"
#include "core/StoredEntry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tessival {

// Sort keys, one per column of the proxy list view.
enum class ProxySortKey { Type = 0, Address, Port, User, Password, Result, Remark };
enum class SortDirection { Ascending, Descending };

// Whether `a` sorts strictly before `b` by `key` in ascending order.
bool Precedes(const ProxyServer& a, const ProxyServer& b, ProxySortKey key);

// The ordered proxy list: insertion order until sorted, no two entries with the same key.
// Entries are copied in and out; nobody holds a reference into the list.
//
// A hash index over the keys keeps the duplicate search constant-time; every result is the
// one a front-to-back walk would give. Entries are held compactly (see StoredEntry) and the
// index is a flat table of positions, so a million entries take about 60 bytes each.
// Not thread-safe: callers serialize access.
class ProxyList final {
public:
    bool AddNew(const ProxyServer& entry);
    // As AddNew, but the entry keeps its ticked flag, time and status.
    bool AddLoaded(const ProxyServer& entry);
    bool AddLoaded(const ProxyFields& entry);
    // As AddLoaded for each entry in order, but the index slots of many keys are fetched ahead
    // of their turn: a list read from a file does not wait on memory entry by entry. Returns
    // how many were added; `taken`, when given, says which (as many flags as entries).
    std::size_t AddLoaded(std::span<const ProxyFields> entries, std::vector<bool>* taken = nullptr);
    // Room for `count` entries in all, so that a list read from a file grows once.
    void Reserve(std::size_t count);
    bool Find(const ProxyServer& entry, std::size_t* position = nullptr) const;

    std::size_t Count() const { return entries_.size(); }
    std::size_t CountMatching(ProxyFilter filter) const;
    bool GetAt(std::size_t position, ProxyServer& out) const;
    // The fields of the entry at a position below Count(), as views valid until the list
    // changes: for readers of every entry that need no copy.
    ProxyFields FieldsAt(std::size_t position) const { return entries_[position].Fields(); }
    bool GetNthMatching(std::size_t n, ProxyFilter filter, ProxyServer& out) const;
    bool FindFastestHttp(ProxyServer& out) const;

    // The edit: a kept key changes only the remark; a new unique key resets the result.
    bool Replace(std::size_t position, const ProxyServer& entry);
    // Sets time and status of the entry with the same key.
    bool UpdateResult(const ProxyServer& entry);
    // Stable: entries with equal keys keep their relative order.
    void SortBy(ProxySortKey key, SortDirection direction);
    // Stable, by a text each entry is asked for once (for orders the list itself cannot tell).
    void SortByText(const std::function<std::string(const ProxyServer&)>& textOf,
                    SortDirection direction);

    bool RemoveAt(std::size_t position);
    // Positions [first, first + count), which must lie in the list.
    void RemoveRange(std::size_t first, std::size_t count);
    // Every position whose flag is set; `marked` is as long as the list.
    void RemoveMarked(const std::vector<bool>& marked);
    void RemoveAll();

    bool SetTicked(std::size_t position, std::int32_t ticked);
    std::size_t CountTicked() const;
    bool GetNthTicked(std::size_t n, ProxyServer& out) const;

    // Each pair: the entry with the first's key takes the second's type, status and time. Where
    // another entry holds the new key already, that one takes the status and time and the
    // retyped entry is to leave the list: it stays in place, still found by its old key, and
    // its flag marks it for RemoveMarked.
    std::vector<bool> RetypeKeeping(std::span<const std::pair<ProxyServer, ProxyServer>> changes);

private:
    bool Append(const ProxyFields& entry);
    // Append with the key's hash known and room in the index already made.
    bool AppendHashed(const ProxyFields& entry, std::size_t hash);
    void IndexAt(std::size_t position) const;
    void IndexAt(std::size_t position, std::size_t hash) const;
    void RebuildIndex(std::size_t capacityFor) const;
    template <typename Order>
    void StableSort(Order before);

    using Entries = std::vector<StoredEntry, LargeAllocator<StoredEntry>>;
    using Index = std::vector<std::uint32_t, LargeAllocator<std::uint32_t>>;

    Entries entries_;
    // Open addressing, at most half full: each slot two numbers, the position + 1 (0 marks a
    // free slot) and the high bits of the key's hash. Rebuilt lazily after removals, sorts and
    // re-keying move positions.
    mutable Index index_;
    mutable bool indexStale_ = false;
};

} // namespace tessival
