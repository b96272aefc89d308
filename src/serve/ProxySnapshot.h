#pragma once

// A copy of the pool as the admin listener's /proxies shows it, taken on the loop's thread a
// slice at a time and then read by other threads only, so a page of a huge pool is formatted
// without holding up the proxy.

#include "serve/UpstreamPool.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace tessival::serve {

struct ProxyRow {
    ProxyServer entry;
    UpstreamFacts facts;
    UpstreamStats stats;
    bool setAside = false;
};

struct ProxySnapshot {
    std::vector<ProxyRow> rows; // in pool order
    std::chrono::steady_clock::time_point taken;
};

// Fills a snapshot from the pool in slices; the loop's thread only.
class ProxySnapshotCopier final {
public:
    explicit ProxySnapshotCopier(const UpstreamPool& pool);

    // Copies at most `rows` more; whether the copy is complete.
    bool CopySlice(std::size_t rows);
    // The complete copy; once.
    ProxySnapshot Take() { return std::move(snapshot_); }

private:
    const UpstreamPool& pool_;
    ProxySnapshot snapshot_;
};

} // namespace tessival::serve
