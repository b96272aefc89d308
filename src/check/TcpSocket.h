#pragma once

#include <cstdint>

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

private:
    bool WaitFor(short events, std::uint32_t timeoutMs) const;

    int fd_;
};

} // namespace tessival
