#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct sockaddr;

namespace tessival {

// A non-blocking TCP socket owned for one probe; every wait on it is bounded.
class TcpSocket final {
public:
    explicit TcpSocket(int family = 2 /* AF_INET */);
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // Hands the descriptor over; the object no longer closes it.
    int Release();

    bool Connect(const sockaddr* address, unsigned length, std::uint32_t timeoutMs);
    bool ConnectIpv4(std::uint32_t hostOrderAddress, std::uint16_t port, std::uint32_t timeoutMs);
    // The whole of `data` within `timeoutMs`.
    bool Send(std::string_view data, std::uint32_t timeoutMs);
    // Receives until `wanted` bytes came (at most buffer.size()), the peer closed, an error
    // happened or `timeoutMs` passed; returns how many came.
    std::size_t Receive(std::span<char> buffer, std::size_t wanted, std::uint32_t timeoutMs);
    // Waits until a read would not block; false on timeout or error.
    bool WaitReadable(std::uint32_t timeoutMs) const;

private:
    bool WaitFor(short events, std::uint32_t timeoutMs) const;

    int fd_;
};

} // namespace tessival
