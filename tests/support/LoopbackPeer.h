#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tessival::test {

using namespace std::chrono_literals;

// A blocking client socket connected to 127.0.0.1:port; -1 when it cannot connect.
int DialLoopback(std::uint16_t port);

// One accepted connection as a peer's script sees it. Every wait ends at its timeout, when
// the client closes, or when the peer is being destroyed.
class PeerConnection final {
public:
    PeerConnection(int fd, const std::atomic<bool>& stopping,
                   std::function<void(std::string_view)> record);
    ~PeerConnection();
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    // Reads up to and including `marker`; what came if the marker never did.
    std::string ReadUntil(std::string_view marker, std::chrono::milliseconds timeout = 5s);
    // Exactly `count` bytes, or fewer if they never came.
    std::string ReadExactly(std::size_t count, std::chrono::milliseconds timeout = 5s);
    // Everything until the client closes.
    std::string ReadToEnd(std::chrono::milliseconds timeout = 10s);
    bool Send(std::string_view bytes, std::chrono::milliseconds timeout = 5s);
    // Sends `block` again and again until the client goes away or `timeout` passes; returns
    // the number of bytes sent.
    std::uint64_t SendForever(std::string_view block, std::chrono::milliseconds timeout = 10s);
    // Closes at once with a reset instead of an orderly close.
    void Reset();

    int Fd() const { return fd_; }

private:
    bool WaitFor(short events, std::chrono::steady_clock::time_point deadline) const;
    // One receive into pending_; false when nothing more can come.
    bool ReadSome(std::chrono::steady_clock::time_point deadline);

    int fd_;
    const std::atomic<bool>& stopping_;
    std::function<void(std::string_view)> record_;
    std::string pending_;
};

// A scripted TCP server on 127.0.0.1 and an ephemeral port, for the hostile and odd peers of
// the tests: every accepted connection runs the script on its own thread; the connection is
// closed when the script returns. The destructor stops accepting, wakes every script and
// joins them.
class LoopbackPeer final {
public:
    using Script = std::function<void(PeerConnection&)>;

    static constexpr std::uint32_t kAddress = 0x7F000001; // 127.0.0.1, host order

    explicit LoopbackPeer(Script script);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // Stops accepting and ends every script: waits return what has already arrived at once.
    // Received() is complete afterwards. The destructor calls it.
    void Stop();

    std::uint16_t Port() const { return port_; }
    std::size_t Accepted() const { return accepted_; }
    // Every byte the scripts read, over all connections.
    std::string Received() const;

private:
    void AcceptLoop();

    Script script_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    mutable std::mutex lock_;
    std::string received_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// A loopback port that nothing listens on: connects to it are refused.
std::uint16_t RefusedLoopbackPort();

} // namespace tessival::test
