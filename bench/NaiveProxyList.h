#pragma once

#include "core/ProxyList.h"
#include "core/ProxyServer.h"

#include <cstddef>
#include <vector>

namespace tessival::bench {

// The list without an index, as a plain ordered sequence would do it: the duplicate search
// walks from the front and the sort inserts each entry before the first one it precedes.
// The baseline the indexed ProxyList is measured against.
class NaiveProxyList final {
public:
    bool AddNew(const ProxyServer& entry);
    bool UpdateResult(const ProxyServer& entry);
    void SortBy(ProxySortKey key, SortDirection direction);

    std::size_t Count() const { return entries_.size(); }
    const ProxyServer& At(std::size_t position) const { return entries_[position]; }

private:
    std::vector<ProxyServer> entries_;
};

} // namespace tessival::bench
