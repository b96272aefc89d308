#pragma once

// A judge page served by Tessival itself: every GET is answered with what the server saw of
// it (the address it came from and its headers), as "KEY = value" lines, or as JSON for a
// path under /json. Nothing else is served. One thread, one poll loop; each client is bounded in
// size and time, and at the connection limit the slowest gives way to a new one, so slow or
// hostile clients cannot hold it.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessival {

struct JudgeRequest {
    std::string remoteAddress;
    std::uint16_t remotePort = 0;
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers; // as received, in order
};

// The echo of `request`: "text/plain" lines or, with `json`, a JSON object.
std::string JudgeEchoBody(const JudgeRequest& request, bool json);

struct JudgeLimits {
    std::size_t maxRequestBytes = 16 * 1024;
    std::uint32_t requestTimeoutMs = 10000; // from accept to the end of the answer
    std::size_t maxConnections = 512;
};

class JudgeServer final {
public:
    explicit JudgeServer(JudgeLimits limits = {});
    ~JudgeServer();
    JudgeServer(const JudgeServer&) = delete;
    JudgeServer& operator=(const JudgeServer&) = delete;

    // Binds "ADDRESS:PORT" (an IPv4 address; port 0 picks a free one). False with `error` set
    // when the text is not such an address or the bind fails.
    bool Listen(std::string_view addressPort, std::string& error);
    std::uint16_t Port() const { return port_; }
    std::string Address() const { return address_; }

    // Serves until `stop` becomes true (looked at several times a second).
    void Serve(const std::atomic<bool>& stop);

private:
    struct Client;
    void Accept(std::vector<Client>& clients);
    // False when the client is done with and must be closed.
    bool Read(Client& client);
    bool Write(Client& client);

    JudgeLimits limits_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::string address_;
};

} // namespace tessival
