#pragma once

// What a serving session's own probes learned about its upstreams, written where a check would
// write it: the status into the proxy list (under the list's lock) and the reason into the
// database.

#include "serve/UpstreamPool.h"

#include <vector>

namespace tessival {
class CTessivalDoc;
class StoreDatabase;
} // namespace tessival

namespace tessival::serve {

// The number of entries found in the list and changed.
std::size_t ApplyLearned(CTessivalDoc& doc, const std::vector<LearnedStatus>& aside);

// Keeps the other facts of each entry (level, exit address, country) and sets its reason and
// the time it was learned; each entry's history gets the failure as one check.
bool WriteLearnedReasons(StoreDatabase& store, const std::vector<LearnedStatus>& aside);

} // namespace tessival::serve
