#pragma once

#include "core/ProxyList.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessival {

// A proxy block not read into a list yet: bytes of a settings file known to be a whole block
// in the writer's own form.
struct DeferredProxyBlock {
    std::shared_ptr<const LargeString> file;
    std::size_t begin = 0;
    std::size_t end = 0;

    std::string_view Bytes() const { return std::string_view(*file).substr(begin, end - begin); }
};

// One change of the list, told once before and once after it is made.
struct ListChange {
    enum class Kind {
        Insert, // rows [first, first + count) come in; rows from `first` on move down
        Remove, // rows [first, first + count) leave
        Move,   // the same entries in another order (a sort)
        Values, // rows [first, first + count) keep their place and change their values
        Reset,  // the whole list is replaced
    };
    Kind kind = Kind::Reset;
    std::size_t first = 0;
    std::size_t count = 0;
    // The list's length once the change is made: an observer that is told later than the
    // change knows the length it brings.
    std::size_t countAfter = 0;
};

// Told of every change of a store's list, under the store's lock and on the thread that makes
// the change: AboutToChange while the list is still as it was, Changed once it is changed. An
// observer may read the store from either call on that thread, and must not change it.
class ProxyStoreObserver {
public:
    virtual ~ProxyStoreObserver() = default;
    virtual void AboutToChange(const ListChange& change) = 0;
    virtual void Changed(const ListChange& change) = 0;
};

// The one owner of the proxy list and its lock. Every change goes through it and is told to
// the observers; readers get the list only inside Read, under the lock. Safe to use from any
// thread.
class ProxyStore final {
public:
    ProxyStore() = default;
    ProxyStore(const ProxyStore&) = delete;
    ProxyStore& operator=(const ProxyStore&) = delete;

    void AddObserver(ProxyStoreObserver* observer);
    void RemoveObserver(ProxyStoreObserver* observer);

    // `read(const ProxyList&)` under the lock; its result is Read's. A deferred block is read
    // into the list first.
    template <typename Reader>
    decltype(auto) Read(Reader&& read) const
    {
        const std::lock_guard guard(mutex_);
        return std::forward<Reader>(read)(List());
    }
    // As Read, but a block still unread stays so: `read(const DeferredProxyBlock*, const
    // ProxyList&)` gets it (null once it was read) beside the list, which is then empty.
    template <typename Reader>
    decltype(auto) ReadStored(Reader&& read) const
    {
        const std::lock_guard guard(mutex_);
        return std::forward<Reader>(read)(deferred_ ? &*deferred_ : nullptr, list_);
    }

    // A copy of the list, for a reader that works on it at length without holding the lock.
    ProxyList Snapshot() const
    {
        return Read([](const ProxyList& list) { return list; });
    }
    // Single reads, each under the lock once.
    std::size_t Count() const;
    bool GetAt(std::size_t position, ProxyServer& out) const;
    bool Find(const ProxyServer& entry, std::size_t* position = nullptr) const;
    std::size_t CountMatching(ProxyFilter filter) const;
    std::size_t CountTicked() const;
    bool GetNthTicked(std::size_t n, ProxyServer& out) const;
    bool FindFastestHttp(ProxyServer& out) const;

    // Replaces the list by a block read only when the list is asked for: a command that never
    // looks at the list does not pay for reading a million entries.
    void Defer(DeferredProxyBlock block);
    // True while a deferred block is unread.
    bool Deferred() const;

    // As ProxyList's: false when the key is in the list already.
    bool AddNew(const ProxyServer& entry);
    bool AddLoaded(const ProxyServer& entry);
    // The entries new to the list are added in order, as one insert; returns which were.
    std::vector<bool> AddNew(std::span<const ProxyServer> entries);
    // `produce(add)` calls `add(entry)` for each entry found, which adds it as AddNew does and
    // says whether it was new; the new ones are told as one insert once `produce` returns.
    // Returns how many were added.
    template <typename Produce>
    std::size_t AddEach(Produce&& produce)
    {
        const std::lock_guard guard(mutex_);
        ProxyList& list = List();
        const std::size_t before = list.Count();
        if (observers_.empty()) {
            std::forward<Produce>(produce)(
                [&list](const ProxyServer& entry) { return list.AddNew(entry); });
            return list.Count() - before;
        }
        // Set aside until the end, so that the insert is told with its length.
        ProxyList fresh;
        std::forward<Produce>(produce)([&list, &fresh](const ProxyServer& entry) {
            return !list.Find(entry) && fresh.AddNew(entry);
        });
        return AddLoaded(fresh);
    }
    // Room for `count` entries in all: a list about to take a large file's entries grows once.
    void Reserve(std::size_t count);
    // Every entry of `entries` whose key is new, keeping ticked flag, time and status.
    std::size_t AddLoaded(const ProxyList& entries);
    // The same for a batch of fields (an import hands them over so): `taken`, when given, says
    // which the list took. Told as one insert.
    std::size_t AddLoaded(std::span<const ProxyFields> entries, std::vector<bool>* taken);
    // The list is `entries` from now on.
    void Assign(ProxyList entries);

    bool Replace(std::size_t position, const ProxyServer& entry);
    bool SetTicked(std::size_t position, std::int32_t ticked);
    bool UpdateResult(const ProxyServer& entry);
    // Each entry with a record's key takes its time and status, told as one change over the
    // rows between the first and the last one changed. Returns how many were in the list.
    std::size_t UpdateResults(std::span<const ProxyServer> records);
    void SortBy(ProxySortKey key, SortDirection direction);
    void SortByText(const std::function<std::string(const ProxyServer&)>& textOf,
                    SortDirection direction);
    // Sorts by result and ticks up to n working entries from the front; clears no flag.
    void TickFastest(std::size_t n);
    // Each pair: the entry with the first's key takes the second's type, status and time. Where
    // another entry holds the new key already, that one takes the status and time and the
    // retyped entry leaves the list. Returns how many left.
    std::size_t Retype(std::span<const std::pair<ProxyServer, ProxyServer>> changes);

    bool RemoveAt(std::size_t position);
    // Puts removed entries back: each pair is the position an entry had, ascending, and the
    // entry with its result. An entry whose key came back meanwhile is skipped. Told as a reset.
    std::size_t Restore(std::span<const std::pair<std::size_t, ProxyServer>> entries);
    void RemoveAll();
    std::size_t RemoveNotWorking();
    // Removes every entry `remove` picks; returns how many.
    std::size_t RemoveIf(const std::function<bool(const ProxyServer&)>& remove);

private:
    ProxyList& List() const;
    void Tell(bool before, const ListChange& change) const;
    ListChange Change(ListChange::Kind kind, std::size_t first, std::size_t count) const;
    // One entry added by `add` (ProxyList::AddNew or AddLoaded) unless its key is there.
    bool AddOne(const ProxyServer& entry, bool (ProxyList::*add)(const ProxyServer&));
    // Removes the marked positions, told range by range from the back.
    std::size_t RemoveMarked(const std::vector<bool>& marked);

    // Recursive: an observer told on the changing thread may read the list back (a view that
    // repaints the new rows at once).
    mutable std::recursive_mutex mutex_;
    mutable ProxyList list_;
    mutable std::optional<DeferredProxyBlock> deferred_;
    std::vector<ProxyStoreObserver*> observers_;
};

} // namespace tessival
