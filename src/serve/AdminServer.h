#pragma once

// The admin listener: a small HTTP server on the serving loop for monitoring and for handing
// out proxies. Bounded like the front: a request head's size and the time to send it, the
// requests each client address may make, the connections at once (at the limit the slowest
// makes room). One request per connection. The upstream list is made off the loop's thread
// from a snapshot and sent as the client takes it, so a huge pool cannot stall the proxy.

#include "engine/EventLoop.h"
#include "serve/AdminPages.h"
#include "serve/PageWorker.h"
#include "serve/ProxySnapshot.h"
#include "serve/RequestRate.h"
#include "serve/ServeServer.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessival::serve {

class AdminConnection;

class AdminServer final : private LoopWatcher {
public:
    // `token` empty: no token asked (loopback only).
    AdminServer(ServeServer& server, std::string token, AdminLimits limits);
    ~AdminServer();
    AdminServer(const AdminServer&) = delete;
    AdminServer& operator=(const AdminServer&) = delete;

    bool Listen(std::string_view addressPort, std::string& error);
    std::uint16_t Port() const { return port_; }
    // After each round of the loop: destroys the connections that ended in it, copies a slice
    // of a snapshot being taken, hands out the pieces the worker made.
    void Sweep();

    // A plain-text answer that closes the connection.
    static std::string Text(int status, std::string_view reason, std::string_view text,
                            std::string_view extra = {});

private:
    friend class AdminConnection;
    void OnEvents(int fd, std::uint32_t events) override;
    // At the connection limit: the slowest client makes room.
    void EvictSlowest();
    void Ended(AdminConnection& connection);
    // Answers a complete request head.
    void Respond(AdminConnection& connection, std::string_view head);
    // A refusal when the head lacks the token; nothing when it carries it or none is asked.
    std::optional<std::string> Unauthorized(std::string_view headers) const;
    // Streams /proxies to `connection` once a snapshot recent enough is at hand.
    void StreamProxies(AdminConnection& connection, ProxiesQuery query, bool chunked);
    void SnapshotTaken();
    void StartStream(std::uint64_t id, const ProxiesQuery& query, bool chunked);

    ServeServer& server_;
    EventLoop& loop_;
    std::string token_;
    AdminLimits limits_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::uint64_t nextId_ = 1;
    RequestRate rate_;
    std::unordered_map<std::uint64_t, std::unique_ptr<AdminConnection>> connections_;
    std::vector<std::unique_ptr<AdminConnection>> ended_;

    std::shared_ptr<const ProxySnapshot> newest_;
    // Every snapshot still in use, so that slow clients cannot keep many alive.
    std::vector<std::weak_ptr<const ProxySnapshot>> inUse_;
    std::unique_ptr<ProxySnapshotCopier> copying_;
    struct Waiting {
        std::uint64_t id;
        ProxiesQuery query;
        bool chunked;
    };
    std::vector<Waiting> waiting_; // for the copy
    PageWorker worker_;
};

} // namespace tessival::serve
