#include "scan/TcpConnect.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival {

namespace {

// Waits for the pending connect to finish and returns its error (0: connected). poll is
// restarted after a signal with what is left of the time.
int AwaitConnect(int fd, std::uint32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd entry{fd, POLLOUT, 0};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        // Writable without an error condition means connected; only a failure needs its code.
        if (ready > 0 && (entry.revents & (POLLERR | POLLHUP)) == 0)
            return 0;
        if (ready > 0)
            break;
        if (ready == 0)
            return ETIMEDOUT;
        if (errno != EINTR)
            return errno;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

} // namespace

TcpConnector::~TcpConnector()
{
    Close();
}

void TcpConnector::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool TcpConnector::TryConnect(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs)
{
    if (fd_ < 0)
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd_ < 0)
        return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address);
    peer.sin_port = htons(port);
    int error = 0;
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        error = errno == EINPROGRESS ? AwaitConnect(fd_, timeoutMs) : errno;

    if (error == 0) {
        const linger reset{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        Close();
        return true;
    }
    // A refused socket holds no connection; dissolving its failed association (connect to
    // AF_UNSPEC) makes it ready for the next address. Anything else may leave a handshake
    // pending, so that socket goes.
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    if (error != ECONNREFUSED || ::connect(fd_, &none, sizeof none) != 0)
        Close();
    return false;
}

bool TryTcpConnect(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs)
{
    TcpConnector connector;
    return connector.TryConnect(address, port, timeoutMs);
}

} // namespace tessival
