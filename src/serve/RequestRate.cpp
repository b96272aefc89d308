#include "serve/RequestRate.h"

#include <algorithm>
#include <cmath>

namespace tessival::serve {

namespace {

// Addresses remembered at once; past it the full buckets are forgotten (they hold nothing a
// fresh one would not), so clients from endless addresses cannot grow the table.
constexpr std::size_t kMaxClients = 4096;

} // namespace

RequestRate::RequestRate(double perSecond, double burst)
    : perSecond_(std::max(perSecond, 0.001))
    , burst_(std::max(burst, 1.0))
{
}

bool RequestRate::Take(const std::string& client, Clock::time_point now, std::uint32_t& retryAfter)
{
    const auto refilled = [&](const Bucket& bucket) {
        const double seconds = std::chrono::duration<double>(now - bucket.at).count();
        return std::min(burst_, bucket.tokens + seconds * perSecond_);
    };
    if (buckets_.size() >= kMaxClients && !buckets_.contains(client)) {
        std::erase_if(buckets_, [&](const auto& item) { return refilled(item.second) >= burst_; });
        if (buckets_.size() >= kMaxClients)
            buckets_.clear();
    }
    const auto [at, added] = buckets_.try_emplace(client, Bucket{burst_, now});
    Bucket& bucket = at->second;
    bucket.tokens = refilled(bucket);
    bucket.at = now;
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return true;
    }
    retryAfter = static_cast<std::uint32_t>(std::ceil((1.0 - bucket.tokens) / perSecond_));
    return false;
}

} // namespace tessival::serve
