#pragma once

// What the admin listener answers, built from the serving state on the loop's thread: the
// metrics in Prometheus' text exposition, the upstreams as JSON or text, one pick.

#include "serve/ServeServer.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessival::serve {

struct AdminAnswer {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
};

// Per-upstream series are kept to the busiest so many, so a scrape stays small.
inline constexpr std::size_t kMetricsUpstreams = 100;
// Per-site series likewise.
inline constexpr std::size_t kMetricsSites = 20;

std::string MetricsText(const ServeCounts& counts, const LatencyHistogram& latency,
                        const UpstreamPool& pool);

// "/proxies?type=&country=&level=&min_success=&site=&limit=&format=json|txt"; `site`: only the
// upstreams not skipped for that host. An unknown parameter is refused.
AdminAnswer ProxiesPage(const UpstreamPool& pool, std::string_view query);
// "/proxy?...": one upstream by the pick rule, with the same filters and `site`.
AdminAnswer ProxyPick(UpstreamPool& pool, std::string_view query);

// The value of `name` in a query string, percent-decoded; nothing when absent.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name);

} // namespace tessival::serve
