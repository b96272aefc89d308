/*
 * Owns one non-blocking, close-on-exec TCP socket and closes it unless Release handed it over.
 * Connect starts the connect, polls for writability within the timeout while it is in progress,
 * then takes the outcome from SO_ERROR and leaves it in errno.
 */
#include "check/TcpSocket.h"

#include "check/ProbeClock.h"

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival {

TcpSocket::TcpSocket(int family)
    : fd_(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP))
{
}

TcpSocket::~TcpSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int TcpSocket::Release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool TcpSocket::WaitFor(short events, std::uint32_t timeoutMs) const
{
    const std::uint32_t start = ProbeTick();
    for (;;) {
        // On EINTR the poll is retried with what is left: with 3000 ms and 1200 spent, it waits
        // 1800 more.
        const std::uint32_t spent = ProbeTick() - start;
        if (spent > timeoutMs)
            return false;
        pollfd entry{fd_, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(timeoutMs - spent));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool TcpSocket::Connect(const sockaddr* address, unsigned length, std::uint32_t timeoutMs)
{
    if (::connect(fd_, address, length) == 0)
        return true;
    // EINTR is handled like EINPROGRESS: the connect carries on and is waited for.
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    // errno tells a caller why: refused, unreachable, or ETIMEDOUT when the wait ran out.
    if (!WaitFor(POLLOUT, timeoutMs)) {
        errno = ETIMEDOUT;
        return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return false;
    errno = error;
    return error == 0;
}

} // namespace tessival
