#pragma once

// What the admin listener answers: the metrics in Prometheus' text exposition and one pick,
// built from the serving state on the loop's thread; the upstreams as JSON or text, made from
// a snapshot a piece at a time on another thread.

#include "serve/ProxySnapshot.h"
#include "serve/ServeServer.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// upstreams not skipped for that host.
struct ProxiesQuery {
    RouteWords words;
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    std::string site; // lower case; empty: any
    bool json = true;
};
// Nothing, with `refusal` set to a 400, when a parameter is unknown or a value is not one.
std::optional<ProxiesQuery> ReadProxiesQuery(std::string_view query, AdminAnswer& refusal);
// The upstreams skipped for `site` now, sorted; the loop's thread.
std::vector<std::size_t> SkippedNow(const UpstreamPool& pool, const std::string& site);

// The body of a /proxies answer over a snapshot, made a piece at a time by one thread at a
// time (any thread: it reads the snapshot only).
class ProxiesBody final {
public:
    // `skipped`: the snapshot's rows skipped for the query's site, sorted.
    ProxiesBody(std::shared_ptr<const ProxySnapshot> snapshot, ProxiesQuery query,
                std::vector<std::size_t> skipped);

    const char* ContentType() const;
    // Appends the next piece, about `bytes` long (one entry more at most); whether the body
    // is complete with it.
    bool Next(std::string& out, std::size_t bytes);

private:
    std::shared_ptr<const ProxySnapshot> snapshot_;
    ProxiesQuery query_;
    std::vector<std::size_t> skipped_;
    std::size_t next_ = 0;   // the row to look at next
    std::size_t listed_ = 0; // rows in the body so far
    bool started_ = false;
};
// "/proxy?...": one upstream by the pick rule, with the same filters and `site`.
AdminAnswer ProxyPick(UpstreamPool& pool, std::string_view query);

// The value of `name` in a query string, percent-decoded; nothing when absent.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name);

} // namespace tessival::serve
