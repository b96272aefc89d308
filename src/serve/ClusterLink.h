#pragma once

// What the instances behind one balancer share through Redis: the upstreams each set aside,
// session moves, the front users' request and byte counts, and each instance's totals. Every
// key expires soon unless its owner renews it, so an instance that dies leaves nothing behind
// for long. Driven by the serving loop (RedisConnection); a store that does not answer in time
// is dropped and tried again, and meanwhile each instance goes on with its own state.

#include "engine/EventLoop.h"
#include "serve/RedisConnection.h"
#include "serve/ServeOptions.h"
#include "serve/UpstreamPool.h"
#include "serve/UserCounters.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tessival::serve {

// Summed over the instances alive in the store.
struct ClusterTotals {
    std::uint64_t instances = 0;
    std::uint64_t served = 0;
    std::uint64_t failed = 0;
    std::uint64_t limited = 0;
    std::uint64_t open = 0;
};

// What an instance tells the others of itself.
struct InstanceTotals {
    std::uint64_t served = 0;
    std::uint64_t failed = 0;
    std::uint64_t limited = 0;
    std::uint64_t open = 0;
};

class ClusterLink final : private LoopTimer {
public:
    using Log = std::function<void(const std::string&)>;

    ClusterLink(EventLoop& loop, ClusterUrl url, UpstreamPool& pool, const UserCounters& users,
                std::function<InstanceTotals()> totals, Log log);
    ~ClusterLink();

    // Connects and begins sharing.
    void Start();
    // The store is not reachable now: each instance serves on its own state.
    bool Degraded() const { return degraded_; }
    ClusterTotals Totals() const { return totals_; }

    // Counts a request of `user` in `minute` across the instances; `done` gets the count with
    // this one, or nothing when the store cannot tell in time.
    void CountRequest(const std::string& user, std::int64_t minute,
                      std::function<void(std::optional<std::uint64_t>)> done);
    // The bytes `user` was relayed this month across the instances, as last heard.
    std::optional<std::uint64_t> MonthBytes(const std::string& user) const;

    // A session's upstream as another instance moved it (its upstream's type, address and
    // port), or nothing.
    void FindSession(const std::string& key, std::function<void(std::optional<std::string>)> done);
    void SessionMoved(const std::string& key, const std::string& upstream,
                      std::uint32_t lifetimeMs);

private:
    void OnTimer() override;
    void Connect();
    void ShareAside(std::int64_t nowMs);
    void ShareTotals(std::int64_t nowMs);
    void ShareBytes();
    void Lost(const std::string& why);
    std::string Key(const std::string& name) const { return "tessival:" + name; }

    EventLoop& loop_;
    ClusterUrl url_;
    UpstreamPool& pool_;
    const UserCounters& users_;
    std::function<InstanceTotals()> instanceTotals_;
    Log log_;
    std::string id_; // this instance's, random
    Deadline tick_{*this};
    RedisConnection redis_;
    bool degraded_ = false;
    bool told_ = false; // the log has heard of the outage
    EventLoop::Clock::time_point nextConnect_{};
    std::unordered_set<std::string> ownAside_; // as last shared
    ClusterTotals totals_;
    std::unordered_map<std::string, std::uint64_t> bytesShared_; // each user's, as counted here
    std::unordered_map<std::string, std::uint64_t> monthBytes_;
};

} // namespace tessival::serve
