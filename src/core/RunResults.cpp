/*
 * Lets a run's worker threads hand results and found entries to the shared ProxyStore without
 * waiting on it. SetResult and QueueFound only append copies to two vectors under mutex_, while
 * Flush swaps both out under that lock and writes them to the store outside it, results before
 * found entries. AddFound goes to the store at once.
 */
#include "core/RunResults.h"

#include "core/ProxyStore.h"

#include <algorithm>
#include <utility>

namespace tessival {

void RunResults::SetResult(const ProxyServer& record)
{
    const std::lock_guard guard(mutex_);
    results_.push_back(record);
}

std::vector<bool> RunResults::AddFound(std::span<const ProxyServer> entries)
{
    return store_.AddNew(entries);
}

void RunResults::QueueFound(const ProxyServer& entry)
{
    const std::lock_guard guard(mutex_);
    found_.push_back(entry);
}

RunResults::Flushed RunResults::Flush()
{
    std::vector<ProxyServer> results;
    std::vector<ProxyServer> found;
    {
        const std::lock_guard guard(mutex_);
        // Swapping leaves the members empty, so anything queued while the store is being written
        // waits for the next Flush.
        results.swap(results_);
        found.swap(found_);
    }
    Flushed flushed;
    if (!results.empty())
        flushed.results = store_.UpdateResults(results);
    if (!found.empty()) {
        const std::vector<bool> taken = store_.AddNew(found);
        flushed.added = static_cast<std::size_t>(std::count(taken.begin(), taken.end(), true));
    }
    return flushed;
}

} // namespace tessival
