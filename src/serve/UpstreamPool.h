#pragma once

#include "core/ProxyServer.h"
#include "history/HistorySummary.h"
#include "serve/PickRule.h"
#include "serve/RouteWords.h"
#include "serve/UpstreamHandshake.h"
#include "store/EntryFacts.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessival::serve {

// What a verify-page probe of serve's own found about an upstream, as it is to be written to
// its entry. Nothing a client's traffic shows is written: only these.
struct LearnedStatus {
    ProxyServer entry; // as the list held it when the session began
    ProxyStatus status = ProxyStatus::NotConnected;
    std::string reason;   // empty when Working
    double seconds = 0.0; // the probe's time when Working
};

// What the data folder knows of an upstream beyond its entry: what a client's words filter by
// and what the admin listener shows.
struct UpstreamFacts {
    EntryFacts facts;
    std::optional<HistorySummary> history; // nothing: never checked
};

// What one upstream carried while serving (the loop's thread only).
struct UpstreamStats {
    std::uint64_t attempts = 0;
    std::uint64_t served = 0; // opened a tunnel or gave an answer that was passed on
    std::uint64_t failures = 0;
};

struct PoolCounts {
    std::size_t inUse = 0;
    std::size_t setAside = 0;
};

// How long a pair (upstream, site) is skipped after its first failure; each further one in a
// row doubles it, up to the longest.
inline constexpr std::chrono::minutes kSiteSkipFirst{10};
inline constexpr std::chrono::hours kSiteSkipLongest{4};
// Sites whose failures are remembered at once; past it a new site is not remembered until old
// ones have run out, so clients naming endless hosts cannot grow the table.
inline constexpr std::size_t kMaxSites = 4096;
// A suspected upstream is probed at most this often.
inline constexpr std::chrono::minutes kSuspectProbeEvery{5};

// Per site, what the pool remembers: the upstreams it failed through and for how long each is
// skipped there, and how often a pick skipped one (for the metrics).
struct SiteFailures {
    struct Pair {
        std::chrono::steady_clock::time_point until;
        std::uint32_t inRow = 0;
    };
    std::unordered_map<std::size_t, Pair> upstreams;
    std::uint64_t failures = 0; // since the site last answered through an upstream
    std::uint64_t timeouts = 0; // of them, the target's silence
    std::uint64_t skips = 0;    // upstreams a pick passed over for the site
};

// The upstreams of one session: the pick rule over those not set aside, and the count of each
// one's own failures in a row. What concerns a target (a refusal, a 5xx, silence, a tunnel
// closed) counts for the pair (upstream, site) only: that pair is skipped for a while, the
// upstream serves other sites. Used by the loop's thread; the counts, the set-aside ones and
// the suspects may be read from any thread.
class UpstreamPool final {
public:
    // `facts`: one for each upstream, or none at all.
    UpstreamPool(std::vector<ProxyServer> upstreams, std::unique_ptr<PickRule> rule,
                 std::uint32_t maxFailures, std::vector<UpstreamFacts> facts = {});

    std::size_t Size() const { return upstreams_.size(); }
    // The next one to try, skipping `tried`, those `words` rule out and those skipped for
    // `site`; with `skippedAsLast`, when only skipped ones are left, the one whose skip ends
    // first (a site is narrowed, never cut off). Nothing when none is left.
    std::optional<std::size_t> Pick(const std::vector<std::size_t>& tried,
                                    const RouteWords* words = nullptr, const std::string& site = {},
                                    bool skippedAsLast = true);
    // Whether Pick would find one not skipped for `site`, without moving the rule on.
    bool AnyLeft(const std::vector<std::size_t>& tried, const RouteWords* words = nullptr,
                 const std::string& site = {}) const;
    // Whether any upstream, set aside or not, is one `words` allow.
    bool AnyMatches(const RouteWords& words) const;
    bool Matches(std::size_t index, const RouteWords& words) const;
    bool SetAside(std::size_t index) const;
    const ProxyServer& Entry(std::size_t index) const { return upstreams_[index]; }
    UpstreamKind Kind(std::size_t index) const { return kinds_[index]; }
    const UpstreamFacts& Facts(std::size_t index) const { return facts_[index]; }
    UpstreamStats& Stats(std::size_t index) { return stats_[index]; }
    const UpstreamStats& Stats(std::size_t index) const { return stats_[index]; }

    // From any thread: entries to serve through as well (or again, when set aside, or with
    // newer facts), taken in by the loop's next Absorb.
    void Offer(std::vector<ProxyServer> entries, std::vector<UpstreamFacts> facts);
    // The loop's thread: takes in what was offered.
    void Absorb();
    // The loop's thread: the upstreams other instances set aside (by index), set aside here as
    // well until the next call; SetAsideEntries still lists this pool's own only.
    void ShareAside(std::vector<bool> aside);
    // From any thread: the upstreams set aside now, as (index, entry).
    std::vector<std::pair<std::size_t, ProxyServer>> SetAsideEntries() const;

    // `site`: the target's host name or address, lower case.
    void Succeeded(std::size_t index, const std::string& site = {});
    // The upstream's own failures (Broken, NeedPassword) count towards setting it aside; a
    // refusal of the target or silence while the upstream reaches for it count for the pair
    // (upstream, `site`) only: the target may be the one at fault.
    void Failed(std::size_t index, AttemptFailure failure, const std::string& why,
                const std::string& site = {});
    // The loop's thread: whether the pair is skipped now, and how many upstreams are.
    bool SkippedFor(std::size_t index, const std::string& site) const;
    std::size_t SkippedCount(const std::string& site) const;
    // Whether every failure remembered for `site` was its silence.
    bool SiteTimedOut(const std::string& site) const;
    const std::unordered_map<std::string, SiteFailures>& Sites() const { return sites_; }

    // Live traffic makes `index` suspect (it failed where another upstream reached the same
    // target): it is probed with the verify page soon.
    void Suspect(std::size_t index);
    // From any thread: the suspects to probe now, each once, as (index, entry).
    std::vector<std::pair<std::size_t, ProxyServer>> TakeSuspects();
    // From any thread: a probe of serve's own found `index` failing: it is set aside.
    void ProbeFailed(std::size_t index);
    // From any thread: a probe's result to write (taken by TakeLearned).
    void Learn(LearnedStatus learned);
    // A 407 to a forwarded request is the upstream's challenge or an origin's 407 passed on,
    // and a client chooses the origin: it counts only once the upstream has asked a tunnel
    // request for a password since it last opened a way.
    void ForwardWantsPassword(std::size_t index, const std::string& why);

    PoolCounts Counts() const;
    // The probe results to write since the last call.
    std::vector<LearnedStatus> TakeLearned();
    // From any thread: `index`'s state of the list as the pool knows it, and whether it is set
    // aside.
    std::pair<ProxyServer, bool> EntryNow(std::size_t index) const;

private:
    // Under the lock.
    bool Aside(std::size_t index) const;
    void Count(std::size_t index);
    void SetAsideNow(std::size_t index);
    void QueueSuspect(std::size_t index);
    // The loop's thread.
    void StrikeSite(std::size_t index, const std::string& site, bool timedOut);

    // Under the lock.
    void Append(ProxyServer entry, UpstreamFacts facts);

    // Grown only by the loop's thread, under the lock; read there without it.
    std::vector<ProxyServer> upstreams_;
    std::vector<UpstreamKind> kinds_;
    std::vector<UpstreamFacts> facts_;
    std::vector<UpstreamStats> stats_;
    std::unique_ptr<PickRule> rule_;
    std::uint32_t maxFailures_;

    mutable std::mutex lock_;
    std::vector<std::uint32_t> failuresInRow_;
    std::vector<bool> setAside_;
    std::vector<bool> sharedAside_;
    std::vector<bool> askedPassword_;
    std::size_t setAsideCount_ = 0;
    std::vector<LearnedStatus> unreported_;
    std::vector<std::pair<ProxyServer, UpstreamFacts>> offered_;
    std::vector<std::size_t> suspects_;
    std::vector<std::chrono::steady_clock::time_point> lastSuspected_;
    std::unordered_map<std::string, SiteFailures> sites_; // the loop's thread only
    std::atomic<bool> anyOffered_{false};
};

// Whether an upstream's entry and facts are ones `words` allow (the session word aside).
bool UpstreamMatches(const ProxyServer& entry, const UpstreamFacts& facts, const RouteWords& words);

// The entries that can serve: usable types only (those in `types` when it is not empty, any
// letter case), in list order.
std::vector<ProxyServer> ServableUpstreams(const std::vector<ProxyServer>& entries,
                                           const std::vector<std::string>& types);

} // namespace tessival::serve
