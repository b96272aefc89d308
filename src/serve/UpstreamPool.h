#pragma once

#include "core/ProxyServer.h"
#include "serve/PickRule.h"
#include "serve/UpstreamHandshake.h"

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

struct PoolCounts {
    std::size_t inUse = 0;
    std::size_t setAside = 0;
};

// The upstreams of one session: the pick rule over those not set aside, and the count of each
// one's failures in a row. Used by the loop's thread; the counts and the set-aside ones may be
// read from any thread.
class UpstreamPool final {
public:
    UpstreamPool(std::vector<ProxyServer> upstreams, std::unique_ptr<PickRule> rule,
                 std::uint32_t maxFailures);

    std::size_t Size() const { return upstreams_.size(); }
    // The next one to try, skipping `tried`; nothing when none is left.
    std::optional<std::size_t> Pick(const std::vector<std::size_t>& tried);
    const ProxyServer& Entry(std::size_t index) const { return upstreams_[index]; }
    UpstreamKind Kind(std::size_t index) const { return kinds_[index]; }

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

    std::vector<ProxyServer> upstreams_;
    std::vector<UpstreamKind> kinds_;
    std::unique_ptr<PickRule> rule_;
    std::uint32_t maxFailures_;

    mutable std::mutex lock_;
    std::vector<std::uint32_t> failuresInRow_;
    std::vector<bool> setAside_;
    std::vector<bool> askedPassword_;
    std::size_t setAsideCount_ = 0;
    std::vector<SetAsideUpstream> unreported_;
};

// The entries that can serve: usable types only (those in `types` when it is not empty, any
// letter case), in list order.
std::vector<ProxyServer> ServableUpstreams(const std::vector<ProxyServer>& entries,
                                           const std::vector<std::string>& types);

} // namespace tessival::serve
