/*
 * Puts every read and change of the proxy list behind one recursive lock and tells each change to
 * the observers once before and once after it. Each public change takes the lock and calls List(),
 * so that a deferred block is read in first. It then works out the rows it will touch, tells
 * AboutToChange, changes the list and tells Changed. Batch additions first gather the new entries
 * in a scratch list, so that one insert can be told with its final length. When no observer is
 * registered, several paths skip this bookkeeping and call the list directly.
 */
#include "core/ProxyStore.h"

#include "core/ListFiles.h"
#include "core/TokenReader.h"

#include <algorithm>

namespace tessival {

namespace {

// Beyond this many separate ranges a removal is told as a reset: each range told on its own
// moves the rest of the list once, and a million entries with every other one leaving would
// move them half a million times.
constexpr std::size_t kMostRangesTold = 64;

} // namespace

// Observers are raw pointers that Tell calls, so one must be removed before it is destroyed.
// Adding the same one twice makes it told twice, and RemoveObserver erases every copy.
void ProxyStore::AddObserver(ProxyStoreObserver* observer)
{
    const std::lock_guard guard(mutex_);
    observers_.push_back(observer);
}

void ProxyStore::RemoveObserver(ProxyStoreObserver* observer)
{
    const std::lock_guard guard(mutex_);
    std::erase(observers_, observer);
}

ProxyList& ProxyStore::List() const
{
    // The block is moved out and the optional emptied before reading, so it is read at most once.
    // Callers already hold mutex_, which is why this const method may change the mutable members.
    if (deferred_) {
        const DeferredProxyBlock block = std::move(*deferred_);
        deferred_.reset();
        TokenReader in(block.Bytes());
        // The block was read whole once already, in the form both readers take alike. Reading
        // it changes nothing anyone saw: the list was these entries all along.
        ReadProxyBlock(in, list_);
    }
    return list_;
}

void ProxyStore::Tell(bool before, const ListChange& change) const
{
    // Observers are told in the order they were added, each with the same change.
    for (ProxyStoreObserver* observer : observers_) {
        if (before)
            observer->AboutToChange(change);
        else
            observer->Changed(change);
    }
}

// countAfter comes from the current length, so this must run before the list changes. With 10
// entries, a Remove of 3 gives 7 and an Insert of 2 gives 12, while Move, Values and Reset keep
// 10. Callers of a Reset therefore set countAfter themselves.
ListChange ProxyStore::Change(ListChange::Kind kind, std::size_t first, std::size_t count) const
{
    ListChange change;
    change.kind = kind;
    change.first = first;
    change.count = count;
    const std::size_t now = list_.Count();
    switch (kind) {
    case ListChange::Kind::Insert:
        change.countAfter = now + count;
        break;
    case ListChange::Kind::Remove:
        change.countAfter = now - count;
        break;
    default:
        change.countAfter = now;
        break;
    }
    return change;
}

std::size_t ProxyStore::Count() const
{
    // Each single read locks once and reads in a deferred block first, as Read does.
    return Read([](const ProxyList& list) { return list.Count(); });
}

bool ProxyStore::GetAt(std::size_t position, ProxyServer& out) const
{
    return Read([&](const ProxyList& list) { return list.GetAt(position, out); });
}

bool ProxyStore::Find(const ProxyServer& entry, std::size_t* position) const
{
    return Read([&](const ProxyList& list) { return list.Find(entry, position); });
}

std::size_t ProxyStore::CountMatching(ProxyFilter filter) const
{
    return Read([&](const ProxyList& list) { return list.CountMatching(filter); });
}

std::size_t ProxyStore::CountTicked() const
{
    return Read([](const ProxyList& list) { return list.CountTicked(); });
}

bool ProxyStore::GetNthTicked(std::size_t n, ProxyServer& out) const
{
    return Read([&](const ProxyList& list) { return list.GetNthTicked(n, out); });
}

bool ProxyStore::FindFastestHttp(ProxyServer& out) const
{
    return Read([&](const ProxyList& list) { return list.FindFastestHttp(out); });
}

void ProxyStore::Defer(DeferredProxyBlock block)
{
    const std::lock_guard guard(mutex_);
    // With no observer, the list is emptied and the block kept unread until List() is first asked
    // for.
    if (observers_.empty()) {
        list_.RemoveAll();
        deferred_ = std::move(block);
        return;
    }
    // Somebody shows the list: it is read now, so that the reset tells its length.
    ProxyList read;
    // The block is read into a separate list before the Reset is told, so countAfter is the true
    // new length and observers still see the old list during AboutToChange.
    TokenReader in(block.Bytes());
    ReadProxyBlock(in, read);
    ListChange change = Change(ListChange::Kind::Reset, 0, 0);
    change.countAfter = read.Count();
    Tell(true, change);
    // Cleared so that a later List() cannot replace the new list with the old block.
    deferred_.reset();
    list_ = std::move(read);
    Tell(false, change);
}

bool ProxyStore::Deferred() const
{
    const std::lock_guard guard(mutex_);
    return deferred_.has_value();
}

bool ProxyStore::AddOne(const ProxyServer& entry, bool (ProxyList::*add)(const ProxyServer&))
{
    const std::lock_guard guard(mutex_);
    ProxyList& list = List();
    // Without observers, the list's own add refuses a duplicate. Otherwise Find runs first, so a
    // refused entry tells nothing, and the insert is told at the end position where the list
    // appends.
    if (observers_.empty())
        return (list.*add)(entry);
    if (list.Find(entry))
        return false;
    const ListChange change = Change(ListChange::Kind::Insert, list.Count(), 1);
    Tell(true, change);
    (list.*add)(entry);
    Tell(false, change);
    return true;
}

bool ProxyStore::AddNew(const ProxyServer& entry)
{
    return AddOne(entry, &ProxyList::AddNew);
}

bool ProxyStore::AddLoaded(const ProxyServer& entry)
{
    return AddOne(entry, &ProxyList::AddLoaded);
}

std::vector<bool> ProxyStore::AddNew(std::span<const ProxyServer> entries)
{
    const std::lock_guard guard(mutex_);
    ProxyList& list = List();
    // The new ones are known before anything is added, so the insert is told with its length;
    // a key twice in `entries` is new only the first time.
    ProxyList fresh;
    std::vector<bool> taken(entries.size(), false);
    // fresh catches a key repeated within entries, because its second AddLoaded fails. With an
    // empty list and entries A, B, A, taken is true, true, false and the insert is told with count
    // 2.
    for (std::size_t i = 0; i < entries.size(); ++i)
        taken[i] = !list.Find(entries[i]) && fresh.AddLoaded(entries[i]);
    if (fresh.Count() == 0)
        return taken;
    const ListChange change = Change(ListChange::Kind::Insert, list.Count(), fresh.Count());
    Tell(true, change);
    // The second pass adds only the taken entries, with AddNew, so their ticked flag and result
    // are not kept; fresh served only to count them and drop repeats.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (taken[i])
            list.AddNew(entries[i]);
    }
    Tell(false, change);
    return taken;
}

void ProxyStore::Reserve(std::size_t count)
{
    const std::lock_guard guard(mutex_);
    List().Reserve(count);
}

// A ProxyList holds no two equal keys, so only keys already in this list need dropping, and count
// is exactly how many the second pass adds.
std::size_t ProxyStore::AddLoaded(const ProxyList& entries)
{
    const std::lock_guard guard(mutex_);
    ProxyList& list = List();
    std::vector<bool> fresh(entries.Count(), false);
    std::size_t count = 0;
    ProxyServer entry;
    for (std::size_t i = 0; entries.GetAt(i, entry); ++i) {
        fresh[i] = !list.Find(entry);
        count += fresh[i] ? 1 : 0;
    }
    if (count == 0)
        return 0;
    const ListChange change = Change(ListChange::Kind::Insert, list.Count(), count);
    Tell(true, change);
    // One Reserve for the whole insert, so the list grows at most once.
    list.Reserve(list.Count() + count);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (fresh[i])
            list.AddLoaded(entries.FieldsAt(i));
    }
    Tell(false, change);
    return count;
}

std::size_t ProxyStore::AddLoaded(std::span<const ProxyFields> entries, std::vector<bool>* taken)
{
    const std::lock_guard guard(mutex_);
    ProxyList& list = List();
    // Without observers, the list's batched add is used directly. Otherwise the entries the list
    // takes are collected in fresh, and the nested AddLoaded(fresh) locks the recursive mutex
    // again and tells one insert.
    if (observers_.empty())
        return list.AddLoaded(entries, taken);
    // Which entries the list takes is found first, so that the insert is told with its length.
    ProxyList fresh;
    if (taken)
        taken->assign(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ProxyFields& fields = entries[i];
        // Only the key fields are copied, which is all Find compares.
        ProxyServer entry;
        entry.type = std::string(fields.type);
        entry.address = fields.address;
        entry.port = fields.port;
        entry.user = std::string(fields.user);
        entry.password = std::string(fields.password);
        const bool took = !list.Find(entry) && fresh.AddLoaded(fields);
        if (taken)
            (*taken)[i] = took;
    }
    return AddLoaded(fresh);
}

void ProxyStore::Assign(ProxyList entries)
{
    const std::lock_guard guard(mutex_);
    ListChange change = Change(ListChange::Kind::Reset, 0, 0);
    change.countAfter = entries.Count();
    Tell(true, change);
    // Cleared between the two notices, so that an unread block cannot later overwrite the assigned
    // list.
    deferred_.reset();
    list_ = std::move(entries);
    Tell(false, change);
}

bool ProxyStore::Replace(std::size_t position, const ProxyServer& entry)
{
    const std::lock_guard guard(mutex_);
    ProxyList& list = List();
    if (position >= list.Count())
        return false;
    // A refused edit (its key held by another entry) changes nothing, so nothing is told of it.
    std::size_t holder = 0;
    // An edit that keeps its own key (holder == position) goes through; only a key held by another
    // row refuses it.
    if (list.Find(entry, &holder) && holder != position)
        return false;
    const ListChange change = Change(ListChange::Kind::Values, position, 1);
    Tell(true, change);
    const bool replaced = list.Replace(position, entry);
    Tell(false, change);
    return replaced;
}

bool ProxyStore::SetTicked(std::size_t position, std::int32_t ticked)
{
    const std::lock_guard guard(mutex_);
    ProxyList& list = List();
    // The position is checked first, so nothing is told for a position outside the list.
    if (position >= list.Count())
        return false;
    const ListChange change = Change(ListChange::Kind::Values, position, 1);
    Tell(true, change);
    list.SetTicked(position, ticked);
    Tell(false, change);
    return true;
}

bool ProxyStore::UpdateResult(const ProxyServer& entry)
{
    return UpdateResults(std::span(&entry, 1)) == 1;
}

std::size_t ProxyStore::UpdateResults(std::span<const ProxyServer> records)
{
    const std::lock_guard guard(mutex_);
    ProxyList& list = List();
    // The told range runs from the lowest to the highest found position, unchanged rows in between
    // included. For records found at 7, 2 and 9, Values is told with first 2 and count 8. first
    // starts at Count() and last at 0, so the first hit sets both.
    std::size_t first = list.Count();
    std::size_t last = 0;
    std::size_t found = 0;
    for (const ProxyServer& record : records) {
        std::size_t position = 0;
        if (!list.Find(record, &position))
            continue;
        first = std::min(first, position);
        last = std::max(last, position);
        ++found;
    }
    if (found == 0)
        return 0;
    const ListChange change = Change(ListChange::Kind::Values, first, last - first + 1);
    Tell(true, change);
    // Every record is handed to the list, but only those whose key was found are counted in found.
    for (const ProxyServer& record : records)
        list.UpdateResult(record);
    Tell(false, change);
    return found;
}

void ProxyStore::SortBy(ProxySortKey key, SortDirection direction)
{
    const std::lock_guard guard(mutex_);
    ProxyList& list = List();
    // Told as a Move over the whole list, whether or not the order actually changes.
    const ListChange change = Change(ListChange::Kind::Move, 0, list.Count());
    Tell(true, change);
    list.SortBy(key, direction);
    Tell(false, change);
}

void ProxyStore::SortByText(const std::function<std::string(const ProxyServer&)>& textOf,
                            SortDirection direction)
{
    const std::lock_guard guard(mutex_);
    ProxyList& list = List();
    const ListChange change = Change(ListChange::Kind::Move, 0, list.Count());
    Tell(true, change);
    list.SortByText(textOf, direction);
    Tell(false, change);
}

void ProxyStore::TickFastest(std::size_t n)
{
    const std::lock_guard guard(mutex_);
    ProxyList& list = List();
    // Called with the lock held: the recursive mutex lets SortBy lock again and tell its own Move
    // before the ticks are told.
    SortBy(ProxySortKey::Result, SortDirection::Ascending);
    std::size_t ticking = 0;
    ProxyServer entry;
    // Counting stops at the first entry that is not working, so only a working run at the front is
    // ticked. With n = 5 and entries Working, Working, NotChecked, only positions 0 and 1 are
    // ticked.
    while (ticking < n && list.GetAt(ticking, entry) && entry.status == ProxyStatus::Working)
        ++ticking;
    if (ticking == 0)
        return;
    const ListChange change = Change(ListChange::Kind::Values, 0, ticking);
    Tell(true, change);
    // As ProxyList::TickFastest on the list just sorted: the fastest working ones, from the front.
    for (std::size_t i = 0; i < ticking; ++i)
        list.SetTicked(i, 1);
    Tell(false, change);
}

std::size_t ProxyStore::Retype(std::span<const std::pair<ProxyServer, ProxyServer>> changes)
{
    const std::lock_guard guard(mutex_);
    ProxyList& list = List();
    // Every row a change may touch: the retyped entry and the one holding its new key.
    std::size_t first = list.Count();
    std::size_t last = 0;
    // Both keys of each pair are looked up, because the retyped row changes and so does any holder
    // of its new key. If neither is found for any pair, first stays above last and nothing is
    // told.
    for (const auto& [old, now] : changes) {
        for (const ProxyServer* key : {&old, &now}) {
            std::size_t position = 0;
            if (list.Find(*key, &position)) {
                first = std::min(first, position);
                last = std::max(last, position);
            }
        }
    }
    if (first > last)
        return 0;
    const ListChange change = Change(ListChange::Kind::Values, first, last - first + 1);
    Tell(true, change);
    const std::vector<bool> leaving = list.RetypeKeeping(changes);
    Tell(false, change);
    // The rows RetypeKeeping marked to leave are removed afterwards, told as their own Remove or
    // Reset changes.
    return RemoveMarked(leaving);
}

bool ProxyStore::RemoveAt(std::size_t position)
{
    const std::lock_guard guard(mutex_);
    ProxyList& list = List();
    if (position >= list.Count())
        return false;
    const ListChange change = Change(ListChange::Kind::Remove, position, 1);
    Tell(true, change);
    list.RemoveAt(position);
    Tell(false, change);
    return true;
}

std::size_t ProxyStore::Restore(std::span<const std::pair<std::size_t, ProxyServer>> entries)
{
    const std::lock_guard guard(mutex_);
    const ProxyList& list = List();
    // Builds a merged list in which, before each entry comes back, kept entries are copied until
    // merged reaches that entry's old position, so positions must ascend to land where they were.
    // With list [A, C] and entries (1, B), the result is [A, B, C]. A position beyond the list
    // puts the entry after every kept one.
    ProxyList merged;
    merged.Reserve(list.Count() + entries.size());
    std::size_t restored = 0;
    std::size_t kept = 0;
    for (const auto& [position, entry] : entries) {
        while (kept < list.Count() && merged.Count() < position)
            merged.AddLoaded(list.FieldsAt(kept++));
        // Skipped when its key is back in the list or repeats an earlier entry of entries.
        if (!list.Find(entry) && merged.AddLoaded(entry))
            ++restored;
    }
    while (kept < list.Count())
        merged.AddLoaded(list.FieldsAt(kept++));
    // Assign locks the recursive mutex again and tells a Reset; nothing is told when nothing came
    // back.
    if (restored > 0)
        Assign(std::move(merged));
    return restored;
}

void ProxyStore::RemoveAll()
{
    // Told as a Reset with countAfter 0, which also drops any deferred block.
    Assign(ProxyList());
}

std::size_t ProxyStore::RemoveNotWorking()
{
    const std::lock_guard guard(mutex_);
    const ProxyList& list = List();
    std::vector<bool> marked(list.Count(), false);
    for (std::size_t i = 0; i < marked.size(); ++i)
        marked[i] = list.FieldsAt(i).status != ProxyStatus::Working;
    return RemoveMarked(marked);
}

std::size_t ProxyStore::RemoveIf(const std::function<bool(const ProxyServer&)>& remove)
{
    const std::lock_guard guard(mutex_);
    const ProxyList& list = List();
    std::vector<bool> marked(list.Count(), false);
    ProxyServer entry;
    for (std::size_t i = 0; list.GetAt(i, entry); ++i)
        marked[i] = remove(entry);
    return RemoveMarked(marked);
}

std::size_t ProxyStore::RemoveMarked(const std::vector<bool>& marked)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges; // first, count
    // Callers hold the lock and have called List(), so list_ is current. Marked positions are
    // merged into runs: marks at 2, 3, 4 and 8 give ranges (2, 3) and (8, 1), with removed = 4.
    for (std::size_t i = 0; i < marked.size(); ++i) {
        if (!marked[i])
            continue;
        if (!ranges.empty() && ranges.back().first + ranges.back().second == i)
            ++ranges.back().second;
        else
            ranges.emplace_back(i, 1);
    }
    std::size_t removed = 0;
    for (const auto& range : ranges)
        removed += range.second;
    if (ranges.empty())
        return 0;
    // Past kMostRangesTold runs, one Reset is told with countAfter equal to the length minus
    // removed, and the list drops every marked row in a single pass.
    if (ranges.size() > kMostRangesTold) {
        ListChange change = Change(ListChange::Kind::Reset, 0, 0);
        change.countAfter = list_.Count() - removed;
        Tell(true, change);
        list_.RemoveMarked(marked);
        Tell(false, change);
        return removed;
    }
    // From the back, so that each range's numbers hold when it is told.
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        // Removing (8, 1) before (2, 3) keeps position 2 naming the same row; going front first
        // would shift the later range down by 3 before it is told.
        const ListChange change = Change(ListChange::Kind::Remove, range->first, range->second);
        Tell(true, change);
        list_.RemoveRange(range->first, range->second);
        Tell(false, change);
    }
    return removed;
}

} // namespace tessival
