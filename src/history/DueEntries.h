#pragma once

#include "core/ProxyList.h"
#include "history/HistorySnapshot.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessival {

// The positions in `list` of the entries due for a check at `now` (seconds since 1970): one
// never checked at once, a working one `recheckHours` after its last check, a failing one
// later the more often it failed in a row (see DueAt).
std::vector<std::size_t> DuePositions(const ProxyList& list, const HistorySnapshot& history,
                                      std::uint32_t recheckHours, std::int64_t now);

} // namespace tessival
