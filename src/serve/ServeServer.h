#pragma once

// One local port that serves the list as one rotating proxy: HTTP proxy requests and SOCKS5 on
// the same port, each client connection carried through an upstream the pick rule chooses, the
// next one tried when an upstream fails. One thread, one event loop, whatever the number of
// clients.

#include "engine/EventLoop.h"
#include "serve/FrontReader.h"
#include "serve/SessionPins.h"
#include "serve/UpstreamPool.h"
#include "serve/UserCounters.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessival::serve {

struct ServeLimits {
    std::size_t maxConnections = 1024;        // clients served at once; more are refused
    std::size_t maxHeadBytes = 64 * 1024;     // an HTTP request head, SOCKS messages are smaller
    std::uint32_t requestTimeoutMs = 10000;   // from accept to a complete request
    std::uint32_t connectTimeoutMs = 5000;    // to an upstream
    std::uint32_t handshakeTimeoutMs = 10000; // the upstream's answer to the tunnel request
    std::uint32_t attempts = 3;               // upstreams tried for one client
    std::uint32_t idleTimeoutMs = 300000;     // a tunnel that carries nothing for so long ends
    bool rotatePerRequest = true; // plain requests on one client connection may change upstream
    std::uint32_t sessionMs = 10 * 60 * 1000; // how long a "session-ID" stays on its upstream
    std::size_t maxSessions = 100000;         // sessions pinned at once for each front user
};

// The admin listener's bounds.
struct AdminLimits {
    std::size_t maxConnections = 16; // at the limit the slowest client makes room
    std::size_t maxHeadBytes = 8 * 1024;
    std::uint32_t requestTimeoutMs = 5000;
    double requestsPerSecond = 10; // for each client address, past a burst of
    double requestBurst = 20;
};

// Upper bounds of the upstream latency histogram, in seconds.
inline constexpr double kLatencyBuckets[] = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                             0.5,   1,    2.5,   5,    10};
inline constexpr std::size_t kLatencyBucketCount = std::size(kLatencyBuckets);

struct LatencyHistogram {
    std::uint64_t buckets[kLatencyBucketCount + 1] = {}; // each bound's own, the last: beyond
    std::uint64_t count = 0;
    double sum = 0;
};

struct ServeCounts {
    std::uint64_t open = 0;       // client connections now
    std::uint64_t served = 0;     // carried through an upstream
    std::uint64_t failed = 0;     // no upstream could carry them
    std::uint64_t refused = 0;    // over the connection limit
    std::uint64_t rejected = 0;   // garbage, a head too large, silence, wrong credentials
    std::uint64_t noMatch = 0;    // no upstream of the kind the client's words asked for
    std::uint64_t passedOver = 0; // answers that sent a request on to the next upstream
    std::uint64_t limited = 0;    // users-file users over one of their limits
    std::uint64_t openTunnels = 0;
    std::uint64_t bytesToClient = 0;
    std::uint64_t bytesToUpstream = 0;
    PoolCounts upstreams;
};

class AdminServer;
class ClientSession;
class ClusterLink;
struct ClusterUrl;

class ServeServer final : private LoopWatcher, private LoopTimer {
public:
    ServeServer(UpstreamPool& pool, FrontCredentials credentials, ServeLimits limits = {});
    ~ServeServer();
    ServeServer(const ServeServer&) = delete;
    ServeServer& operator=(const ServeServer&) = delete;

    // Binds "ADDRESS:PORT" (IPv4; port 0 picks a free one). False with `error` set otherwise.
    bool Listen(std::string_view addressPort, std::string& error);
    std::string Address() const { return address_; }
    std::uint16_t Port() const { return port_; }

    // An admin listener on "ADDRESS:PORT" on the same loop; with a `token` every request must
    // carry it as a bearer token. Off loopback a token is required. Before Serve.
    bool ListenAdmin(std::string_view addressPort, std::string token, AdminLimits limits,
                     std::string& error);
    std::uint16_t AdminPort() const;

    // Serves until `stop` becomes true; the loop looks at it at least every 50 ms.
    void Serve(const std::atomic<bool>& stop);

    // Shares state with the other instances through the store at `url` (a ClusterLink); before
    // Serve. Serving never waits for the store: without it each instance goes on alone.
    void UseCluster(const ClusterUrl& url);
    // The shared store is unreachable: serving goes on with this instance's own state.
    bool Degraded() const;
    // Told of the shared store's outages and returns, from the loop's thread. Before Serve.
    void SetNoticeLog(std::function<void(const std::string&)> log) { noticeLog_ = std::move(log); }

    // Told why a client was refused (wrong words, a malformed request, ...), from the loop's
    // thread, at most a few times a second. Before Serve.
    void SetRefusalLog(std::function<void(const std::string&)> log)
    {
        refusalLog_ = std::move(log);
    }

    // From any thread.
    ServeCounts Counts() const;

    // The loop's thread only (the admin listener's pages).
    const LatencyHistogram& Latency() const { return latency_; }
    // The front users' and the shared store's series.
    std::string ScaleOutMetrics() const;
    UpstreamPool& Pool() { return pool_; }

private:
    friend class AdminServer;
    friend class ClientSession;
    // What a session is hashed by: its words with the front user they came under.
    std::string SessionKey(const FrontRequest& request) const;
    // Pins by the request's words, for its front user.
    std::optional<std::size_t> PinnedUpstream(const FrontRequest& request);
    void Pin(const FrontRequest& request, std::size_t upstream);
    void Unpin(const FrontRequest& request);
    // The session moved off its upstream (it failed or refused): pinned here, and told to the
    // other instances.
    void MoveSession(const FrontRequest& request, std::size_t upstream);
    // With a shared store, takes in where another instance moved the request's session; then
    // `done`, on the loop's thread (at once without a store or a session).
    void FindSharedPin(const FrontRequest& request, std::function<void()> done);
    const std::string& PinUser(const FrontRequest& request) const;
    // The verdict on a users-file user's request, given to `done` on the loop's thread (at
    // once, or when a shared store answered or failed to in time).
    void AdmitRequest(const FrontUser& user, std::function<void(const LimitVerdict&)> done);
    void ObserveLatency(EventLoop::Clock::duration took);
    void LogRefusal(const std::string& why);
    void OnEvents(int fd, std::uint32_t events) override;
    void OnTimer() override;
    void Ended(ClientSession& session);
    // Clients that have not completed their request yet, oldest first: at the limit the
    // oldest of them makes room, so idle connections cannot lock out a client that talks.
    std::list<ClientSession*>::iterator StartWaiting(ClientSession& session);
    void StopWaiting(std::list<ClientSession*>::iterator at);
    // Open tunnels, the longest idle first: at the limit, with no client still waiting, that
    // one makes room, so idle tunnels cannot lock every other client out.
    std::list<ClientSession*>::iterator StartRelaying(ClientSession& session);
    void Relayed(std::list<ClientSession*>::iterator at);
    void StopRelaying(std::list<ClientSession*>::iterator at);

    UpstreamPool& pool_;
    FrontCredentials credentials_;
    ServeLimits limits_;
    EventLoop loop_;
    int listenFd_ = -1;
    std::string address_;
    std::uint16_t port_ = 0;
    Deadline acceptPause_{*this};

    std::unordered_map<ClientSession*, std::unique_ptr<ClientSession>> sessions_;
    std::vector<std::unique_ptr<ClientSession>> ended_;
    std::list<ClientSession*> waiting_;
    std::list<ClientSession*> relaying_;
    std::size_t serving_ = 0;  // sessions within the limit
    std::size_t refusing_ = 0; // sessions over it, being told so

    std::atomic<std::uint64_t> open_{0};
    std::atomic<std::uint64_t> served_{0};
    std::atomic<std::uint64_t> failed_{0};
    std::atomic<std::uint64_t> refused_{0};
    std::atomic<std::uint64_t> rejected_{0};
    std::atomic<std::uint64_t> noMatch_{0};
    std::atomic<std::uint64_t> passedOver_{0};
    std::atomic<std::uint64_t> limited_{0};
    std::atomic<std::uint64_t> openTunnels_{0};
    std::atomic<std::uint64_t> bytesToClient_{0};
    std::atomic<std::uint64_t> bytesToUpstream_{0};

    LatencyHistogram latency_;
    SessionPins pins_;
    UserCounters users_;
    std::unique_ptr<AdminServer> admin_;
    std::unique_ptr<ClusterLink> cluster_;
    std::function<void(const std::string&)> noticeLog_;
    std::function<void(const std::string&)> refusalLog_;
    EventLoop::Clock::time_point refusalLogSecond_{};
    std::uint32_t refusalsLogged_ = 0; // within that second
};

} // namespace tessival::serve
