#pragma once

// The admin listener: a small HTTP server on the serving loop for monitoring and for handing
// out proxies. Bounded like the front: a request head's size, the time to send it and to take
// the answer, the connections at once. One request per connection.

#include "engine/EventLoop.h"
#include "serve/ServeServer.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessival::serve {

class AdminServer final : private LoopWatcher {
public:
    // `token` empty: no token asked (loopback only).
    AdminServer(ServeServer& server, std::string token, AdminLimits limits);
    ~AdminServer();
    AdminServer(const AdminServer&) = delete;
    AdminServer& operator=(const AdminServer&) = delete;

    bool Listen(std::string_view addressPort, std::string& error);
    std::uint16_t Port() const { return port_; }
    // Destroys the connections that ended in the loop's last round.
    void Sweep();

private:
    class Connection;
    friend class Connection;
    void OnEvents(int fd, std::uint32_t events) override;
    void Ended(Connection& connection);
    // The answer to a complete request head.
    std::string Answer(std::string_view head);

    ServeServer& server_;
    EventLoop& loop_;
    std::string token_;
    AdminLimits limits_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::unordered_map<Connection*, std::unique_ptr<Connection>> connections_;
    std::vector<std::unique_ptr<Connection>> ended_;
};

} // namespace tessival::serve
