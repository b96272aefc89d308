#pragma once

#include <cstdint>

namespace tessival {

// Plain TCP connects, one after another from one thread. A socket whose connect was refused is
// dissolved and used again for the next address, which halves the kernel's work per refused
// address; a connected socket is reset on close, so no TIME_WAIT is left behind.
class TcpConnector final {
public:
    TcpConnector() = default;
    ~TcpConnector();
    TcpConnector(const TcpConnector&) = delete;
    TcpConnector& operator=(const TcpConnector&) = delete;

    // One connect to address:port (host order), ended after `timeoutMs` at the latest. True
    // when the peer accepted; the connection is closed again before returning.
    bool TryConnect(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs);

private:
    void Close();

    int fd_ = -1;
};

// One connect on a socket of its own.
bool TryTcpConnect(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs);

} // namespace tessival
