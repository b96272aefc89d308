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

// An entry's score for picking one entry at a time: its ReliabilityScore, 0 when never checked;
// among equal scores the faster last check scores higher.
std::function<double(const ProxyServer&)> HistoryScore(HistorySnapshot history);

} // namespace tessival
