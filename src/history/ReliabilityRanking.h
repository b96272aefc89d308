#pragma once

#include "core/ProxyServer.h"
#include "history/HistorySnapshot.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace tessival {

// The entries `eligible` accepts, most reliable first (ReliabilityScore; ties by the last
// check's time, then list order), at most `n`. Entries never checked rank last.
std::vector<std::size_t> MostReliable(const std::vector<ProxyServer>& entries,
                                      const HistorySnapshot& history, std::size_t n,
                                      const std::function<bool(const ProxyServer&)>& eligible);

} // namespace tessival
