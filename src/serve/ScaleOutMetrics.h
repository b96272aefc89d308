#pragma once

// The metrics of the front users and of the instances sharing a store, appended to the admin
// listener's /metrics on the loop's thread.

#include "serve/ClusterLink.h"
#include "serve/UserCounters.h"

#include <cstddef>
#include <string>

namespace tessival::serve {

// Users in the series at most, the busiest first: a scrape stays small with a long users file.
inline constexpr std::size_t kMetricsUsers = 100;

std::string UserMetricsText(const UserCounters& users, std::uint64_t limited);
std::string ClusterMetricsText(const ClusterTotals& totals, bool degraded);

} // namespace tessival::serve
