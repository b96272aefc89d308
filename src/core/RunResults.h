#pragma once

#include "core/ProxyServer.h"

#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace tessival {

class ProxyStore;

// The one way a run writes into the list, from any of its threads: results by key, found
// entries to add. Each kind goes in as a batch under the store's lock, told once per batch.
class RunResults final {
public:
    explicit RunResults(ProxyStore& store)
        : store_(store)
    {
    }
    RunResults(const RunResults&) = delete;
    RunResults& operator=(const RunResults&) = delete;

    // The entry with the record's key takes its time and status at the next Flush.
    void SetResult(const ProxyServer& record);
    // The entries new to the list go in now, in order, as one insert; which were new.
    std::vector<bool> AddFound(std::span<const ProxyServer> entries);
    // Found entries that wait for the next Flush; a key twice is added once.
    void QueueFound(const ProxyServer& entry);

    struct Flushed {
        std::size_t results = 0; // results whose entry was in the list
        std::size_t added = 0;   // queued entries that were new
    };
    // Writes what waits, results first.
    Flushed Flush();

private:
    ProxyStore& store_;
    std::mutex mutex_; // producers queue from their threads
    std::vector<ProxyServer> results_;
    std::vector<ProxyServer> found_;
};

} // namespace tessival
