/*
 * Thin wrappers over the socket calls of a non-blocking IPv4 connect: open a socket, start the
 * connect, confirm it once the loop reports the socket, reuse the socket after a refusal, and
 * close it with a reset.
 */
#include "engine/TcpDial.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival {

int OpenTcpSocket()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
}

int StartConnect(int fd, std::uint32_t address, std::uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address);
    peer.sin_port = htons(port);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
            return 0;
        // EINTR retries the connect. EALREADY means a connect is already running and is reported
        // as EINPROGRESS, like a fresh one.
        if (errno != EINTR)
            return errno == EALREADY ? EINPROGRESS : errno;
    }
}

int FinishConnect(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    if (error != 0)
        return error;
    // No error yet is not yet connected: the report may have been meant for an earlier socket
    // of the same number.
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    // getpeername succeeds only once the connection is established; ENOTCONN means the connect is
    // still running.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return errno == ENOTCONN ? EINPROGRESS : errno;
    return 0;
}

bool ResetRefused(int fd)
{
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    return ::connect(fd, &none, sizeof none) == 0;
}

void CloseWithReset(int fd)
{
    // Linger switched on with a zero timeout makes close send a reset.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

} // namespace tessival
