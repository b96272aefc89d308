/*
 * Keeps the proxy list as a vector of stored entries in display order, with an open-addressing
 * hash index over their keys so that duplicate keys are refused and entries are found by key
 * without a scan. The index is a flat array of slot pairs: the entry's position plus one (0 marks
 * an empty slot) and the hash's tag. Slots are probed linearly and the table is kept at most half
 * full. Changes that move or rekey entries (sorting, removing, replacing a key) only set
 * indexStale_, and the next Find or Append rebuilds the whole index, while RetypeKeeping adds
 * slots as it goes. Positions from Find hold only until the next such change.
 */
#include "core/ProxyList.h"

#include <algorithm>
#include <functional>

namespace tessival {

// Orders two servers by one column; Result orders by status first and, among equal statuses, by
// time.
bool Precedes(const ProxyServer& a, const ProxyServer& b, ProxySortKey key)
{
    switch (key) {
    case ProxySortKey::Type:
        return a.type < b.type;
    case ProxySortKey::Address:
        return a.address < b.address;
    case ProxySortKey::Port:
        return a.port < b.port;
    case ProxySortKey::User:
        return a.user < b.user;
    case ProxySortKey::Password:
        return a.password < b.password;
    case ProxySortKey::Result:
        return a.status < b.status || (a.status == b.status && a.time < b.time);
    case ProxySortKey::Remark:
        return a.remark < b.remark;
    }
    // Reached only for a key outside the enumeration, where the pair compares as equal.
    return false;
}

namespace {

// The high bits of a key's hash, kept beside its position: a probe that meets another key
// mostly learns so without reading that entry (a cache miss at a million entries).
std::uint32_t Tag(std::size_t hash)
{
    return static_cast<std::uint32_t>(hash >> 32);
}

// Precedes over the stored form, without building ProxyServer copies.
bool StoredPrecedes(const StoredEntry& a, const StoredEntry& b, ProxySortKey key)
{
    switch (key) {
    case ProxySortKey::Type:
        return a.Type() < b.Type();
    case ProxySortKey::Address:
        return a.address < b.address;
    case ProxySortKey::Port:
        return a.port < b.port;
    case ProxySortKey::User:
        return a.User() < b.User();
    case ProxySortKey::Password:
        return a.Password() < b.Password();
    case ProxySortKey::Result:
        return a.status < b.status || (a.status == b.status && a.time < b.time);
    case ProxySortKey::Remark:
        return a.Remark() < b.Remark();
    }
    return false;
}

} // namespace

// Looks the key up, first rebuilding the index if a change left it stale, so even this const
// lookup may pay for a rebuild. An empty index (a new or emptied list) finds nothing.
bool ProxyList::Find(const ProxyServer& entry, std::size_t* position) const
{
    const ProxyFields fields = FieldsOf(entry);
    if (indexStale_)
        RebuildIndex(entries_.size());
    if (index_.empty())
        return false;
    const std::size_t hash = KeyHash(fields);
    // The table has index_.size() / 2 slots, a power of two, so the mask wraps the probe: 32 slots
    // give mask 31.
    const std::size_t mask = index_.size() / 2 - 1;
    // The probe ends at the first empty slot; a table kept at most half full always has one.
    for (std::size_t slot = hash & mask; index_[2 * slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t at = index_[2 * slot] - 1;
        // The tag is compared first, so most other keys are passed without reading their entry.
        if (index_[2 * slot + 1] == Tag(hash) && SameKey(entries_[at], fields)) {
            if (position)
                *position = at;
            return true;
        }
    }
    return false;
}

bool ProxyList::Append(const ProxyFields& entry)
{
    if (indexStale_)
        RebuildIndex(entries_.size() + 1);
    // Keeps the load at most half: with 16 slots the 9th entry, (8 + 1) * 2 = 18 > 16, forces a
    // rebuild. The rebuild is sized for the vector's capacity, so a reserved list does not rehash
    // until it outgrows it. An empty table (0 slots) also lands here.
    if ((entries_.size() + 1) * 2 > index_.size() / 2)
        RebuildIndex(std::max(entries_.size() + 1, entries_.capacity()));
    return AppendHashed(entry, KeyHash(entry));
}

// Probes from the hash's home slot: meeting the same key refuses the entry, otherwise it takes the
// first empty slot. The table must already have room for one more.
bool ProxyList::AppendHashed(const ProxyFields& entry, std::size_t hash)
{
    const std::size_t mask = index_.size() / 2 - 1;
    std::size_t slot = hash & mask;
    for (; index_[2 * slot] != 0; slot = (slot + 1) & mask) {
        if (index_[2 * slot + 1] == Tag(hash) && SameKey(entries_[index_[2 * slot] - 1], entry))
            return false;
    }
    entries_.emplace_back(entry);
    // The new size is the entry's position plus one, keeping 0 free to mark an empty slot.
    index_[2 * slot] = static_cast<std::uint32_t>(entries_.size());
    index_[2 * slot + 1] = Tag(hash);
    return true;
}

// Adds a batch, refusing keys already held or repeated earlier in the batch; `taken`, if given,
// marks which inputs were added, and the count added is returned. The table is sized once for the
// whole batch, so no rebuild happens inside the loop.
std::size_t ProxyList::AddLoaded(std::span<const ProxyFields> entries, std::vector<bool>* taken)
{
    if (taken)
        taken->assign(entries.size(), false);
    const std::size_t wanted = entries_.size() + entries.size();
    if (indexStale_)
        RebuildIndex(wanted);
    if (wanted * 2 > index_.size() / 2)
        RebuildIndex(std::max(wanted, entries_.capacity()));
    // Far enough ahead for the slot to arrive, near enough to stay in the cache.
    constexpr std::size_t kAhead = 16;
    const std::size_t mask = index_.size() / 2 - 1;
    std::size_t hashes[kAhead];
    // Hashes the first kAhead entries and prefetches their home slots before any insert.
    const std::size_t primed = std::min(kAhead, entries.size());
    for (std::size_t i = 0; i < primed; ++i) {
        hashes[i] = KeyHash(entries[i]);
        __builtin_prefetch(&index_[2 * (hashes[i] & mask)]);
    }
    std::size_t added = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // hashes is a ring: cell i % kAhead holds entry i's hash until it is used, then entry i +
        // kAhead's; with kAhead 16, entry 3's cell is refilled with entry 19's hash.
        const std::size_t hash = hashes[i % kAhead];
        if (i + kAhead < entries.size()) {
            const std::size_t later = KeyHash(entries[i + kAhead]);
            hashes[i % kAhead] = later;
            __builtin_prefetch(&index_[2 * (later & mask)]);
        }
        if (AppendHashed(entries[i], hash)) {
            ++added;
            if (taken)
                (*taken)[i] = true;
        }
    }
    return added;
}

// A new entry starts unticked, unchecked and with time 0, whatever the caller passed.
bool ProxyList::AddNew(const ProxyServer& entry)
{
    ProxyFields fresh = FieldsOf(entry);
    fresh.ticked = 0;
    fresh.time = 0.0;
    fresh.status = ProxyStatus::NotChecked;
    return Append(fresh);
}

bool ProxyList::AddLoaded(const ProxyServer& entry)
{
    return Append(FieldsOf(entry));
}

bool ProxyList::AddLoaded(const ProxyFields& entry)
{
    return Append(entry);
}

// Only grows: a count within the capacity does nothing. The index is rebuilt for count entries, so
// adding up to that many never rehashes.
void ProxyList::Reserve(std::size_t count)
{
    if (count <= entries_.capacity())
        return;
    entries_.reserve(count);
    RebuildIndex(count);
}

std::size_t ProxyList::CountMatching(ProxyFilter filter) const
{
    if (filter == ProxyFilter::All)
        return entries_.size();
    return std::count_if(entries_.begin(), entries_.end(), [filter](const StoredEntry& e) {
        return MatchesFilter(e.status, filter);
    });
}

bool ProxyList::GetAt(std::size_t position, ProxyServer& out) const
{
    if (position >= entries_.size())
        return false;
    out = entries_[position].ToServer();
    return true;
}

// n counts matching entries only: the decrement runs only once the filter matches, so n = 2
// returns the third match.
bool ProxyList::GetNthMatching(std::size_t n, ProxyFilter filter, ProxyServer& out) const
{
    for (const StoredEntry& entry : entries_) {
        if (MatchesFilter(entry.status, filter) && n-- == 0) {
            out = entry.ToServer();
            return true;
        }
    }
    return false;
}

// Picks the Working entry whose type is exactly "HTTP" with the smallest time; on a tie the
// earlier one stays. Only type, address, port, time and status are filled; user, password and
// remark keep ProxyServer's defaults.
bool ProxyList::FindFastestHttp(ProxyServer& out) const
{
    const StoredEntry* fastest = nullptr;
    for (const StoredEntry& entry : entries_) {
        if (entry.status != ProxyStatus::Working || entry.Type() != "HTTP")
            continue;
        if (!fastest || entry.time < fastest->time)
            fastest = &entry;
    }
    if (!fastest)
        return false;
    out = ProxyServer{};
    out.type = fastest->Type();
    out.address = fastest->address;
    out.port = fastest->port;
    out.time = fastest->time;
    out.status = ProxyStatus::Working;
    return true;
}

// A key held by another entry refuses the change, as does a position past the end. If the key
// stays the entry's own, only the remark changes and the result and tick are kept. A new key
// replaces the whole entry, unticked and unchecked but with the given time.
bool ProxyList::Replace(std::size_t position, const ProxyServer& entry)
{
    std::size_t match = 0;
    const bool keyHeld = Find(entry, &match);
    if (keyHeld && match != position)
        return false;
    if (position >= entries_.size())
        return false;
    StoredEntry& target = entries_[position];
    if (!keyHeld) {
        ProxyFields fields = FieldsOf(entry);
        fields.ticked = 0;
        fields.status = ProxyStatus::NotChecked;
        target = StoredEntry(fields);
        // The old key's index slot now points at a different key; a rebuild keeps it simple.
        indexStale_ = true;
        return true;
    }
    target.SetRemark(entry.remark);
    return true;
}

bool ProxyList::UpdateResult(const ProxyServer& entry)
{
    std::size_t position = 0;
    if (!Find(entry, &position))
        return false;
    entries_[position].time = entry.time;
    entries_[position].status = entry.status;
    return true;
}

// Stability keeps entries that compare equal in their present order, so ties keep the order of the
// previous sort.
template <typename Order>
void ProxyList::StableSort(Order before)
{
    // Positions are sorted, not the entries: a position moves 4 bytes, an entry 32 and its
    // comparison may read its texts.
    std::vector<std::uint32_t> order(entries_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return before(a, b); });
    Entries sorted;
    sorted.reserve(entries_.size());
    // All comparisons finish before any entry moves, so `before` reads entries_ by original
    // position throughout.
    for (const std::uint32_t at : order)
        sorted.push_back(std::move(entries_[at]));
    entries_ = std::move(sorted);
    indexStale_ = true;
}

void ProxyList::SortBy(ProxySortKey key, SortDirection direction)
{
    const bool ascending = direction == SortDirection::Ascending;
    StableSort([&](std::uint32_t a, std::uint32_t b) {
        // Descending swaps the arguments instead of negating the test, so equal entries still
        // compare as not-before and keep their order.
        return ascending ? StoredPrecedes(entries_[a], entries_[b], key)
                         : StoredPrecedes(entries_[b], entries_[a], key);
    });
}

void ProxyList::SortByText(const std::function<std::string(const ProxyServer&)>& textOf,
                           SortDirection direction)
{
    // textOf runs once per entry rather than at each comparison; keys is indexed by original
    // position, the same positions StableSort compares.
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const StoredEntry& entry : entries_)
        keys.push_back(textOf(entry.ToServer()));
    const bool ascending = direction == SortDirection::Ascending;
    StableSort([&](std::uint32_t a, std::uint32_t b) {
        return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
    });
}

bool ProxyList::RemoveAt(std::size_t position)
{
    if (position >= entries_.size())
        return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    indexStale_ = true;
    return true;
}

// The range must lie within the list; it is not checked here.
void ProxyList::RemoveRange(std::size_t first, std::size_t count)
{
    const auto begin = entries_.begin() + static_cast<std::ptrdiff_t>(first);
    entries_.erase(begin, begin + static_cast<std::ptrdiff_t>(count));
    indexStale_ = true;
}

void ProxyList::RemoveAll()
{
    // Gives the memory back: a list emptied to be loaded again reserves what the file needs.
    Entries().swap(entries_);
    Index().swap(index_);
    // An empty index is not stale: Find returns false on it and Append builds a fresh table.
    indexStale_ = false;
}

bool ProxyList::SetTicked(std::size_t position, std::int32_t ticked)
{
    if (position >= entries_.size())
        return false;
    entries_[position].ticked = ticked;
    return true;
}

std::size_t ProxyList::CountTicked() const
{
    // Only a tick of exactly 1 counts, here and in GetNthTicked.
    return std::count_if(entries_.begin(), entries_.end(),
                         [](const StoredEntry& e) { return e.ticked == 1; });
}

bool ProxyList::GetNthTicked(std::size_t n, ProxyServer& out) const
{
    for (const StoredEntry& entry : entries_) {
        if (entry.ticked == 1 && n-- == 0) {
            out = entry.ToServer();
            return true;
        }
    }
    return false;
}

// Applies each (old, now) pair and returns marks in the form RemoveMarked takes. If another entry
// not yet leaving already holds now's key, that entry takes the new status and time and the old
// entry is marked leaving, so no two entries share a key. Otherwise the old entry is retyped in
// place. Pairs whose old key is missing or already leaving are skipped.
std::vector<bool>
ProxyList::RetypeKeeping(std::span<const std::pair<ProxyServer, ProxyServer>> changes)
{
    std::vector<bool> leaving(entries_.size(), false);
    std::size_t slotsAdded = 0; // index slots taken since it was last built
    for (const auto& [old, now] : changes) {
        std::size_t at = 0;
        if (!Find(old, &at) || leaving[at])
            continue;
        std::size_t holder = 0;
        if (Find(now, &holder) && holder != at && !leaving[holder]) {
            entries_[holder].status = now.status;
            entries_[holder].time = now.time;
            // It stays findable by its key until the end; `leaving` keeps later changes off it.
            leaving[at] = true;
            continue;
        }
        ProxyFields fields = entries_[at].Fields();
        fields.type = now.type;
        fields.status = now.status;
        fields.time = now.time;
        StoredEntry retyped(fields);
        entries_[at] = std::move(retyped);
        // The old key's slot stays until the next rebuild: Find compares keys, so it finds
        // nothing there. A table grown past half full is rebuilt instead.
        if (indexStale_)
            continue;
        // Old slots are not freed, so added slots count toward the load. When one more would pass
        // half full, the index is marked stale instead; the next Find rebuilds it without the dead
        // slots, so counting restarts at zero.
        if ((entries_.size() + slotsAdded + 1) * 2 > index_.size() / 2) {
            indexStale_ = true;
            slotsAdded = 0;
        } else {
            // Adds a slot for the new key beside the old one.
            IndexAt(at);
            ++slotsAdded;
        }
    }
    return leaving;
}

// Compacts in one pass, keeping the survivors in order; `marked` needs a value for every position.
// The index goes stale only if something was removed.
void ProxyList::RemoveMarked(const std::vector<bool>& marked)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!marked[i] && kept != i)
            entries_[kept] = std::move(entries_[i]);
        kept += marked[i] ? 0 : 1;
    }
    if (kept == entries_.size())
        return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
    indexStale_ = true;
}

void ProxyList::IndexAt(std::size_t position) const
{
    IndexAt(position, KeyHash(entries_[position]));
}

// Places a position without looking for its key, so duplicates must already be refused. The table
// needs at least one empty slot.
void ProxyList::IndexAt(std::size_t position, std::size_t hash) const
{
    const std::size_t mask = index_.size() / 2 - 1;
    std::size_t slot = hash & mask;
    while (index_[2 * slot] != 0)
        slot = (slot + 1) & mask;
    index_[2 * slot] = static_cast<std::uint32_t>(position + 1);
    index_[2 * slot + 1] = Tag(hash);
}

// Picks the smallest power of two, at least 16, that is at least twice capacityFor: 100 entries
// give 256 slots, or 512 words.
void ProxyList::RebuildIndex(std::size_t capacityFor) const
{
    std::size_t slots = 16;
    while (slots < capacityFor * 2)
        slots *= 2;
    index_.assign(2 * slots, 0);
    // Earlier positions first: a later duplicate (none is ever stored) could never shadow them.
    // Each entry's slot is fetched a few entries ahead of its turn, as in AddLoaded.
    constexpr std::size_t kAhead = 16;
    const std::size_t mask = slots - 1;
    std::size_t hashes[kAhead];
    for (std::size_t i = 0; i < std::min(kAhead, entries_.size()); ++i) {
        hashes[i] = KeyHash(entries_[i]);
        __builtin_prefetch(&index_[2 * (hashes[i] & mask)]);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::size_t hash = hashes[i % kAhead];
        if (i + kAhead < entries_.size()) {
            hashes[i % kAhead] = KeyHash(entries_[i + kAhead]);
            __builtin_prefetch(&index_[2 * (hashes[i % kAhead] & mask)]);
        }
        IndexAt(i, hash);
    }
    indexStale_ = false;
}

} // namespace tessival
