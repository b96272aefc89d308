#pragma once

#include "core/ProxyServer.h"
#include "history/HistorySummary.h"
#include "serve/PickRule.h"
#include "serve/RouteWords.h"
#include "serve/UpstreamHandshake.h"
#include "store/EntryFacts.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessival::serve {

// An upstream that was set aside for the session, as it is to be written to its entry.
struct SetAsideUpstream {
    ProxyServer entry; // as the list held it when the session began
    ProxyStatus status = ProxyStatus::NotConnected;
    std::string reason;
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

// The upstreams of one session: the pick rule over those not set aside, and the count of each
// one's failures in a row. Used by the loop's thread; the counts and the set-aside ones may be
// read from any thread.
class UpstreamPool final {
public:
    // `facts`: one for each upstream, or none at all.
    UpstreamPool(std::vector<ProxyServer> upstreams, std::unique_ptr<PickRule> rule,
                 std::uint32_t maxFailures, std::vector<UpstreamFacts> facts = {});

    std::size_t Size() const { return upstreams_.size(); }
    // The next one to try, skipping `tried` and those `words` rule out; nothing when none is
    // left.
    std::optional<std::size_t> Pick(const std::vector<std::size_t>& tried,
                                    const RouteWords* words = nullptr);
    // Whether Pick would find one, without moving the rule on.
    bool AnyLeft(const std::vector<std::size_t>& tried, const RouteWords* words = nullptr) const;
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
    // From any thread: the upstreams set aside now.
    std::vector<ProxyServer> SetAsideEntries() const;

    void Succeeded(std::size_t index);
    // A refusal of the target, or silence while the upstream reaches for it, does not count
    // towards setting the upstream aside: the target may be the one at fault.
    void Failed(std::size_t index, AttemptFailure failure, const std::string& why);
    // A 407 to a forwarded request is the upstream's challenge or an origin's 407 passed on,
    // and a client chooses the origin: it counts only once the upstream has asked a tunnel
    // request for a password since it last opened a way.
    void ForwardWantsPassword(std::size_t index, const std::string& why);

    PoolCounts Counts() const;
    // The upstreams set aside since the last call.
    std::vector<SetAsideUpstream> TakeSetAside();

private:
    // Under the lock.
    void Count(std::size_t index, AttemptFailure failure, const std::string& why);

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
    std::vector<bool> askedPassword_;
    std::size_t setAsideCount_ = 0;
    std::vector<SetAsideUpstream> unreported_;
    std::vector<std::pair<ProxyServer, UpstreamFacts>> offered_;
    std::atomic<bool> anyOffered_{false};
};

// The entries that can serve: usable types only (those in `types` when it is not empty, any
// letter case), in list order.
std::vector<ProxyServer> ServableUpstreams(const std::vector<ProxyServer>& entries,
                                           const std::vector<std::string>& types);

} // namespace tessival::serve
