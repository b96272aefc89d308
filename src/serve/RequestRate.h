#pragma once

// How many requests each client address may make to the admin listener: a bucket of `burst`
// requests for each address, refilled at `perSecond`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace tessival::serve {

class RequestRate final {
public:
    using Clock = std::chrono::steady_clock;

    RequestRate(double perSecond, double burst);

    // Whether `client` (its address) may make a request at `now`; when not, `retryAfter` says
    // in how many whole seconds it may.
    bool Take(const std::string& client, Clock::time_point now, std::uint32_t& retryAfter);

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point at;
    };
    double perSecond_;
    double burst_;
    std::unordered_map<std::string, Bucket> buckets_;
};

} // namespace tessival::serve
