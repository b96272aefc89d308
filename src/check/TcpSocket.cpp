#include "check/TcpSocket.h"

#include "check/ProbeClock.h"

#include <arpa/inet.h>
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

bool TcpSocket::WaitReadable(std::uint32_t timeoutMs) const
{
    return WaitFor(POLLIN, timeoutMs);
}

bool TcpSocket::Connect(const sockaddr* address, unsigned length, std::uint32_t timeoutMs)
{
    if (::connect(fd_, address, length) == 0)
        return true;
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

bool TcpSocket::ConnectIpv4(std::uint32_t hostOrderAddress, std::uint16_t port,
                            std::uint32_t timeoutMs)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(hostOrderAddress);
    return Connect(reinterpret_cast<const sockaddr*>(&address), sizeof address, timeoutMs);
}

bool TcpSocket::Send(std::string_view data, std::uint32_t timeoutMs)
{
    const std::uint32_t start = ProbeTick();
    while (!data.empty()) {
        // MSG_NOSIGNAL: a peer that has closed must not raise SIGPIPE in the whole process.
        const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const std::uint32_t spent = ProbeTick() - start;
            if (spent >= timeoutMs || !WaitFor(POLLOUT, timeoutMs - spent))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

std::size_t TcpSocket::Receive(std::span<char> buffer, std::size_t wanted, std::uint32_t timeoutMs)
{
    const std::uint32_t start = ProbeTick();
    std::size_t got = 0;
    while (got < wanted && got < buffer.size()) {
        const ssize_t n = ::recv(fd_, buffer.data() + got, buffer.size() - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        const std::uint32_t spent = ProbeTick() - start;
        if (spent >= timeoutMs || !WaitFor(POLLIN, timeoutMs - spent))
            break;
    }
    return got;
}

} // namespace tessival
