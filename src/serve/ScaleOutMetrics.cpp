/*
 * Renders two blocks of Prometheus text exposition: per-user series for the busiest front users,
 * and totals over the instances sharing a store. Each family gets its HELP and TYPE lines from
 * Family, followed by its sample lines. User names go through Label before they are placed inside
 * a quoted label value.
 */
#include "serve/ScaleOutMetrics.h"

#include <algorithm>
#include <vector>

namespace tessival::serve {

namespace {

// A backslash or quote gets a backslash before it, and bytes below 0x20 are dropped, so a name can
// end neither the quotes nor the line: a"b followed by a newline becomes a\"b. Bytes of 0x80 and
// up pass unchanged.
std::string Label(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    return out;
}

void Family(std::string& out, const char* name, const char* type, const char* help)
{
    out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

} // namespace

std::string UserMetricsText(const UserCounters& users, std::uint64_t limited)
{
    std::string out;
    Family(out, "tessival_limited_total", "counter",
           "Requests and connections refused because their front user was over a limit.");
    out += "tessival_limited_total " + std::to_string(limited) + '\n';
    using Entry = std::pair<const std::string*, const UserCounters::Counts*>;
    std::vector<Entry> busiest;
    for (const auto& [name, counts] : users.All())
        busiest.emplace_back(&name, &counts);
    // Only the top kMetricsUsers by requests plus refusals are ordered. With 150 users, the first
    // 100 are sorted and the resize below cuts the other 50. Users with equal totals come in no
    // set order.
    const std::size_t shown = std::min(busiest.size(), kMetricsUsers);
    std::partial_sort(busiest.begin(), busiest.begin() + static_cast<std::ptrdiff_t>(shown),
                      busiest.end(), [](const Entry& a, const Entry& b) {
                          return a.second->requests + a.second->limited >
                                 b.second->requests + b.second->limited;
                      });
    busiest.resize(shown);
    // Each entry picks one counter field through a pointer to member, so all four families share
    // one loop and list the same users in the same order.
    const struct {
        const char* name;
        const char* type;
        const char* help;
        std::uint64_t UserCounters::Counts::*value;
    } kSeries[] = {
        {"tessival_user_requests_total", "counter", "Requests admitted for each front user.",
         &UserCounters::Counts::requests},
        {"tessival_user_limited_total", "counter",
         "Requests and connections of each front user refused over a limit.",
         &UserCounters::Counts::limited},
        {"tessival_user_bytes_total", "counter", "Bytes relayed for each front user.",
         &UserCounters::Counts::bytes},
        {"tessival_user_connections", "gauge", "Client connections of each front user open now.",
         &UserCounters::Counts::connections},
    };
    for (const auto& series : kSeries) {
        Family(out, series.name, series.type, series.help);
        for (const auto& [name, counts] : busiest)
            out += std::string(series.name) + "{user=\"" + Label(*name) + "\"} " +
                   std::to_string(counts->*series.value) + '\n';
    }
    return out;
}

// The degraded gauge is written apart from the table, since its value comes from a bool rather
// than from a count.
std::string ClusterMetricsText(const ClusterTotals& totals, bool degraded)
{
    std::string out;
    Family(out, "tessival_cluster_degraded", "gauge",
           "1 while the shared store is unreachable and this instance serves on its own state.");
    out += std::string("tessival_cluster_degraded ") + (degraded ? "1" : "0") + '\n';
    const struct {
        const char* name;
        const char* type;
        const char* help;
        std::uint64_t value;
    } kSeries[] = {
        {"tessival_cluster_instances", "gauge", "Instances sharing the store now.",
         totals.instances},
        {"tessival_cluster_served_total", "counter",
         "Client connections carried, summed over the instances alive.", totals.served},
        {"tessival_cluster_failed_total", "counter",
         "Client connections no upstream could carry, summed over the instances alive.",
         totals.failed},
        {"tessival_cluster_limited_total", "counter",
         "Front users' requests refused over a limit, summed over the instances alive.",
         totals.limited},
        {"tessival_cluster_open", "gauge", "Client connections open on the instances alive.",
         totals.open},
    };
    for (const auto& series : kSeries) {
        Family(out, series.name, series.type, series.help);
        // Unlike the user series, these carry no labels: each family has one sample line.
        out += std::string(series.name) + ' ' + std::to_string(series.value) + '\n';
    }
    return out;
}

} // namespace tessival::serve
