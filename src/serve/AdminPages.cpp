#include "serve/AdminPages.h"

#include "core/TextFormat.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <numeric>

namespace tessival::serve {

namespace {

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// A label value or JSON string: backslash, quote and line ends escaped, other controls dropped.
std::string Escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return out;
}

void Family(std::string& out, std::string_view name, std::string_view type, std::string_view help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void Sample(std::string& out, std::string_view name, std::string_view labels, double value)
{
    out += name;
    if (!labels.empty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ';
    out += Number(value);
    out += '\n';
}

const char* StatusWord(ProxyStatus status)
{
    switch (status) {
    case ProxyStatus::Working:
        return "working";
    case ProxyStatus::NeedPassword:
        return "need-password";
    case ProxyStatus::NotMatched:
        return "not-matched";
    case ProxyStatus::NotConnected:
        return "not-connected";
    case ProxyStatus::NothingFound:
    case ProxyStatus::NotChecked:
        break;
    }
    return "not-checked";
}

std::optional<std::size_t> Percent(char high, char low)
{
    if (HexDigitValue(high) < 0 || HexDigitValue(low) < 0)
        return std::nullopt;
    return static_cast<std::size_t>(HexDigitValue(high) * 16 + HexDigitValue(low));
}

// The filters of a query, in the words a client's user name would use; nothing with `why`
// set when a value is not one of them.
std::optional<RouteWords> QueryWords(std::string_view query, std::string& why)
{
    std::string text;
    for (const char* name : {"type", "country", "level", "min_success"}) {
        if (const auto value = QueryValue(query, name); value && !value->empty()) {
            std::string word = name;
            std::replace(word.begin(), word.end(), '_', '-');
            if (value->find('-') != std::string::npos) {
                why = std::string(name) + " has no '-' in it";
                return std::nullopt;
            }
            text += (text.empty() ? "" : "-") + word + "-" + *value;
        }
    }
    return ParseRouteWords(text, why);
}

void AppendJson(std::string& out, const ProxyRow& row)
{
    const ProxyServer& entry = row.entry;
    const UpstreamFacts& facts = row.facts;
    const std::string address = AddressPortText(entry);
    const std::size_t colon = address.rfind(':');
    out += "{\"address\":\"" + address.substr(0, colon) +
           "\",\"port\":" + std::to_string(entry.port) + ",\"type\":\"" + Escaped(entry.type) +
           "\",\"status\":\"" + StatusWord(entry.status) + "\",\"time\":" + Number(entry.time) +
           ",\"set_aside\":" + (row.setAside ? "true" : "false") +
           ",\"has_login\":" + (entry.user.empty() && entry.password.empty() ? "false" : "true") +
           ",\"level\":\"" + Escaped(facts.facts.level) + "\",\"country\":\"" +
           Escaped(facts.facts.country) + "\",\"exit_address\":\"" +
           Escaped(facts.facts.exitAddress) + "\",\"reason\":\"" + Escaped(facts.facts.reason) +
           "\",\"last_checked\":\"" + LastCheckedText(facts.facts.lastChecked) + "\"";
    if (facts.history) {
        const HistorySummary& history = *facts.history;
        out += ",\"history\":{\"checks\":" + std::to_string(history.checks) +
               ",\"successes\":" + std::to_string(history.successes) +
               ",\"success_rate\":" + Number(history.SuccessRate()) +
               ",\"recent_rate\":" + Number(history.recentRate) +
               ",\"median_seconds\":" + Number(history.medianSeconds) +
               ",\"consecutive_failures\":" + std::to_string(history.consecutiveFailures) +
               ",\"last_working\":\"" + LastCheckedText(history.lastWorking) + "\"}";
    } else {
        out += ",\"history\":null";
    }
    const UpstreamStats& stats = row.stats;
    out += ",\"served\":{\"attempts\":" + std::to_string(stats.attempts) +
           ",\"served\":" + std::to_string(stats.served) +
           ",\"failures\":" + std::to_string(stats.failures) + "}}";
}

AdminAnswer BadQuery(std::string why)
{
    return {400, "text/plain; charset=utf-8", why + "\n"};
}

// The first parameter of `query` that is none of `known`: a mistyped filter would otherwise
// answer as if there were none.
std::optional<std::string> UnknownParameter(std::string_view query,
                                            std::initializer_list<std::string_view> known)
{
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view name = query.substr(0, std::min(amp, query.find('=')));
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (!name.empty() && std::find(known.begin(), known.end(), name) == known.end()) {
            std::string list;
            for (const std::string_view one : known)
                list += (list.empty() ? "" : ", ") + std::string(one);
            return "unknown parameter '" + Escaped(name) + "' (known: " + list + ")";
        }
    }
    return std::nullopt;
}

// The sites whose picks skipped the most upstreams, each with how many it skips now.
void AppendSiteSeries(std::string& out, const UpstreamPool& pool)
{
    std::vector<std::pair<const std::string*, std::uint64_t>> sites;
    for (const auto& [site, failures] : pool.Sites()) {
        if (failures.skips > 0)
            sites.emplace_back(&site, failures.skips);
    }
    const auto busier = [](const auto& a, const auto& b) {
        return a.second > b.second || (a.second == b.second && *a.first < *b.first);
    };
    if (sites.size() > kMetricsSites) {
        std::nth_element(sites.begin(), sites.begin() + kMetricsSites, sites.end(), busier);
        sites.resize(kMetricsSites);
    }
    std::sort(sites.begin(), sites.end(), busier);
    Family(out, "tessival_site_skips_total", "counter",
           "Upstreams a pick passed over for a site that failed through them; the busiest sites "
           "only.");
    for (const auto& [site, skips] : sites)
        Sample(out, "tessival_site_skips_total", "site=\"" + Escaped(*site) + "\"", double(skips));
    Family(out, "tessival_site_skipped_upstreams", "gauge",
           "Upstreams skipped now for a site, for the same sites.");
    for (const auto& [site, skips] : sites)
        Sample(out, "tessival_site_skipped_upstreams", "site=\"" + Escaped(*site) + "\"",
               double(pool.SkippedCount(*site)));
}

} // namespace

std::optional<std::string> QueryValue(std::string_view query, std::string_view name)
{
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) != name)
            continue;
        const std::string_view raw =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        std::string value;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '+') {
                value += ' ';
            } else if (raw[i] == '%') {
                const auto byte =
                    i + 2 < raw.size() ? Percent(raw[i + 1], raw[i + 2]) : std::nullopt;
                if (!byte)
                    return std::string("\x01"); // no valid value: every check refuses it
                value += static_cast<char>(*byte);
                i += 2;
            } else {
                value += raw[i];
            }
        }
        return value;
    }
    return std::nullopt;
}

std::string MetricsText(const ServeCounts& counts, const LatencyHistogram& latency,
                        const UpstreamPool& pool)
{
    std::string out;
    out.reserve(16 * 1024);
    Family(out, "tessival_requests_total", "counter", "Client requests by how they ended.");
    const std::uint64_t failed =
        counts.failed >= counts.noMatch ? counts.failed - counts.noMatch : 0;
    Sample(out, "tessival_requests_total", "outcome=\"served\"", double(counts.served));
    Sample(out, "tessival_requests_total", "outcome=\"failed\"", double(failed));
    Sample(out, "tessival_requests_total", "outcome=\"no_match\"", double(counts.noMatch));
    Sample(out, "tessival_requests_total", "outcome=\"refused\"", double(counts.refused));
    Sample(out, "tessival_requests_total", "outcome=\"rejected\"", double(counts.rejected));
    Family(out, "tessival_passed_over_total", "counter",
           "Answers (403, 429, 5xx) that sent a request on to the next upstream.");
    Sample(out, "tessival_passed_over_total", "", double(counts.passedOver));

    Family(out, "tessival_upstream_latency_seconds", "histogram",
           "Time from connecting to an upstream to its answer or open tunnel.");
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < kLatencyBucketCount; ++i) {
        cumulative += latency.buckets[i];
        Sample(out, "tessival_upstream_latency_seconds_bucket",
               "le=\"" + Number(kLatencyBuckets[i]) + "\"", double(cumulative));
    }
    Sample(out, "tessival_upstream_latency_seconds_bucket", "le=\"+Inf\"", double(latency.count));
    Sample(out, "tessival_upstream_latency_seconds_sum", "", latency.sum);
    Sample(out, "tessival_upstream_latency_seconds_count", "", double(latency.count));

    Family(out, "tessival_upstreams", "gauge", "Upstreams in use and set aside.");
    Sample(out, "tessival_upstreams", "state=\"in_use\"", double(counts.upstreams.inUse));
    Sample(out, "tessival_upstreams", "state=\"set_aside\"", double(counts.upstreams.setAside));
    Family(out, "tessival_open_connections", "gauge", "Client connections open now.");
    Sample(out, "tessival_open_connections", "", double(counts.open));
    Family(out, "tessival_open_tunnels", "gauge", "CONNECT and SOCKS5 tunnels open now.");
    Sample(out, "tessival_open_tunnels", "", double(counts.openTunnels));
    Family(out, "tessival_relayed_bytes_total", "counter", "Bytes relayed, by direction.");
    Sample(out, "tessival_relayed_bytes_total", "direction=\"to_client\"",
           double(counts.bytesToClient));
    Sample(out, "tessival_relayed_bytes_total", "direction=\"to_upstream\"",
           double(counts.bytesToUpstream));

    // The busiest upstreams; entries that differ only in their login share one series. Merged
    // by a numeric key and formatted only for the busiest, so a scrape of a large pool stays
    // cheap.
    struct Series {
        std::uint64_t key; // address, port, kind
        std::size_t index; // one entry of the series, for its labels
        UpstreamStats stats;
    };
    std::vector<Series> series;
    for (std::size_t i = 0; i < pool.Size(); ++i) {
        const UpstreamStats& stats = pool.Stats(i);
        if (stats.attempts == 0)
            continue;
        const ProxyServer& entry = pool.Entry(i);
        series.push_back({std::uint64_t(entry.address) << 24 | std::uint64_t(entry.port) << 8 |
                              static_cast<std::uint64_t>(pool.Kind(i)),
                          i, stats});
    }
    std::sort(series.begin(), series.end(),
              [](const Series& a, const Series& b) { return a.key < b.key; });
    std::size_t merged = 0;
    for (std::size_t i = 0; i < series.size(); ++i) {
        if (merged > 0 && series[merged - 1].key == series[i].key) {
            UpstreamStats& sum = series[merged - 1].stats;
            sum.attempts += series[i].stats.attempts;
            sum.served += series[i].stats.served;
            sum.failures += series[i].stats.failures;
        } else {
            series[merged++] = series[i];
        }
    }
    series.resize(merged);
    const auto busier = [](const Series& a, const Series& b) {
        return a.stats.attempts > b.stats.attempts ||
               (a.stats.attempts == b.stats.attempts && a.key < b.key);
    };
    if (series.size() > kMetricsUpstreams) {
        std::nth_element(series.begin(), series.begin() + kMetricsUpstreams, series.end(), busier);
        series.resize(kMetricsUpstreams);
    }
    std::sort(series.begin(), series.end(), busier);
    std::vector<std::string> labels;
    for (const Series& one : series) {
        const ProxyServer& entry = pool.Entry(one.index);
        labels.push_back("upstream=\"" + AddressPortText(entry) + "\",type=\"" +
                         Escaped(entry.type) + "\"");
    }
    const std::pair<const char*, std::uint64_t UpstreamStats::*> perUpstream[] = {
        {"tessival_upstream_attempts_total", &UpstreamStats::attempts},
        {"tessival_upstream_served_total", &UpstreamStats::served},
        {"tessival_upstream_failures_total", &UpstreamStats::failures},
    };
    for (const auto& [name, field] : perUpstream) {
        Family(out, name, "counter", "Per upstream, the busiest 100 only.");
        for (std::size_t i = 0; i < series.size(); ++i)
            Sample(out, name, labels[i], double(series[i].stats.*field));
    }
    AppendSiteSeries(out, pool);
    return out;
}

std::optional<ProxiesQuery> ReadProxiesQuery(std::string_view query, AdminAnswer& refusal)
{
    if (const auto unknown = UnknownParameter(
            query, {"type", "country", "level", "min_success", "site", "limit", "format"})) {
        refusal = BadQuery(*unknown);
        return std::nullopt;
    }
    std::string why;
    auto words = QueryWords(query, why);
    if (!words) {
        refusal = BadQuery(why);
        return std::nullopt;
    }
    ProxiesQuery read;
    read.words = std::move(*words);
    if (const auto text = QueryValue(query, "limit"); text && !text->empty()) {
        const auto [end, error] =
            std::from_chars(text->data(), text->data() + text->size(), read.limit);
        if (error != std::errc() || end != text->data() + text->size()) {
            refusal = BadQuery("limit is a number");
            return std::nullopt;
        }
    }
    read.site = AsciiLower(QueryValue(query, "site").value_or(""));
    const std::string format = QueryValue(query, "format").value_or("json");
    if (format != "json" && format != "txt") {
        refusal = BadQuery("format is json or txt");
        return std::nullopt;
    }
    read.json = format == "json";
    return read;
}

std::vector<std::size_t> SkippedNow(const UpstreamPool& pool, const std::string& site)
{
    std::vector<std::size_t> skipped;
    const auto found = site.empty() ? pool.Sites().end() : pool.Sites().find(site);
    if (found == pool.Sites().end())
        return skipped;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [index, pair] : found->second.upstreams) {
        if (pair.until > now)
            skipped.push_back(index);
    }
    std::sort(skipped.begin(), skipped.end());
    return skipped;
}

ProxiesBody::ProxiesBody(std::shared_ptr<const ProxySnapshot> snapshot, ProxiesQuery query,
                         std::vector<std::size_t> skipped)
    : snapshot_(std::move(snapshot))
    , query_(std::move(query))
    , skipped_(std::move(skipped))
{
}

const char* ProxiesBody::ContentType() const
{
    return query_.json ? "application/json" : "text/plain; charset=utf-8";
}

bool ProxiesBody::Next(std::string& out, std::size_t bytes)
{
    const std::size_t start = out.size();
    if (query_.json && !started_)
        out += '[';
    started_ = true;
    const std::vector<ProxyRow>& rows = snapshot_->rows;
    for (; next_ < rows.size() && listed_ < query_.limit && out.size() - start < bytes; ++next_) {
        const ProxyRow& row = rows[next_];
        if (!UpstreamMatches(row.entry, row.facts, query_.words) ||
            std::binary_search(skipped_.begin(), skipped_.end(), next_))
            continue;
        if (query_.json) {
            if (listed_ > 0)
                out += ',';
            AppendJson(out, row);
        } else {
            out += AddressPortText(row.entry) + "@" + row.entry.type + "\n";
        }
        ++listed_;
    }
    if (next_ < rows.size() && listed_ < query_.limit)
        return false;
    if (query_.json)
        out += "]\n";
    return true;
}

AdminAnswer ProxyPick(UpstreamPool& pool, std::string_view query)
{
    if (const auto unknown =
            UnknownParameter(query, {"type", "country", "level", "min_success", "site"}))
        return BadQuery(*unknown);
    std::string why;
    const auto words = QueryWords(query, why);
    if (!words)
        return BadQuery(why);
    const std::string site = AsciiLower(QueryValue(query, "site").value_or(""));
    const auto picked = pool.Pick({}, &*words, site, false);
    if (!picked)
        return {503, "text/plain; charset=utf-8", "no upstream matches\n"};
    AdminAnswer answer;
    answer.contentType = "application/json";
    AppendJson(answer.body, {pool.Entry(*picked), pool.Facts(*picked), pool.Stats(*picked),
                             pool.SetAside(*picked)});
    answer.body += '\n';
    return answer;
}

} // namespace tessival::serve
