#pragma once

// A serving front in this process on 127.0.0.1 and a free port, and the clients the tests
// drive it with: curl for the well-behaved ones, raw sockets for the rest.

#include "serve/ServeServer.h"
#include "support/LoopbackPeer.h"
#include "support/RunProgram.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace tessival::test {

inline ProxyServer Upstream(const char* type, std::uint16_t port, std::string user = {},
                            std::string password = {})
{
    ProxyServer entry;
    entry.type = type;
    entry.address = 0x7F000001;
    entry.port = port;
    entry.user = std::move(user);
    entry.password = std::move(password);
    entry.status = ProxyStatus::Working;
    entry.time = 0.5;
    return entry;
}

class RunningServe final {
public:
    explicit RunningServe(std::vector<ProxyServer> upstreams, serve::FrontCredentials front = {},
                          serve::ServeLimits limits = {}, std::uint32_t maxFailures = 3)
        : pool(std::move(upstreams), serve::MakePickRule("round-robin"), maxFailures)
        , server(pool, std::move(front), limits)
    {
        std::string error;
        listening_ = server.Listen("127.0.0.1:0", error);
        EXPECT_TRUE(listening_) << error;
        if (listening_)
            thread_ = std::thread([this] { server.Serve(stop_); });
    }
    ~RunningServe()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(server.Port()); }

    serve::UpstreamPool pool;
    serve::ServeServer server;

private:
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Waits until `condition` holds, looking every 20 ms for at most `timeout`; whether it held.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Whether the peer closed `connection` within `timeout`; what it sent before is dropped.
inline bool ClosedWithin(PeerConnection& connection, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{connection.Fd(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t got = ::recv(connection.Fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
}

// curl's answer: the body on stdout, then the status code on a line of its own.
struct CurlAnswer {
    int exitCode = -1;
    std::string body;
    std::string status;
    std::string err;
};

inline CurlAnswer Curl(std::vector<std::string> words)
{
    words.insert(words.begin(), {"curl", "-sS", "--max-time", "15", "-w", "\n%{http_code}"});
    const ProgramResult run = RunProgram(words, std::chrono::seconds(20));
    CurlAnswer answer;
    answer.exitCode = run.exitCode;
    answer.err = run.err;
    const std::size_t cut = run.out.rfind('\n');
    answer.body = cut == std::string::npos ? "" : run.out.substr(0, cut);
    answer.status = cut == std::string::npos ? run.out : run.out.substr(cut + 1);
    return answer;
}

// A raw client of the front, with PeerConnection's bounded reads and writes.
class RawClient final {
public:
    explicit RawClient(std::uint16_t port)
        : connection_(DialLoopback(port), never_, [](std::string_view) {})
    {
    }
    bool Connected() const { return connection_.Fd() >= 0; }
    PeerConnection& operator*() { return connection_; }
    PeerConnection* operator->() { return &connection_; }

private:
    std::atomic<bool> never_{false};
    PeerConnection connection_;
};

} // namespace tessival::test
