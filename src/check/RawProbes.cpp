#include "check/AnswerScanner.h"
#include "check/ProbeClock.h"
#include "check/Probes.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <span>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival {

namespace {

constexpr std::size_t kReadChunk = 20000;

class Socket final {
public:
    Socket()
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP))
    {
    }
    ~Socket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Waits for `events` at most `timeoutMs`; false on timeout or error.
bool WaitFor(int fd, short events, std::uint32_t timeoutMs)
{
    const std::uint32_t start = ProbeTick();
    for (;;) {
        const std::uint32_t spent = ProbeTick() - start;
        if (spent > timeoutMs)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(timeoutMs - spent));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool ConnectWithin(int fd, const ProxyServer& record, std::uint32_t timeoutMs)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(record.port);
    address.sin_addr.s_addr = htonl(record.address);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    if (!WaitFor(fd, POLLOUT, timeoutMs))
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// The whole of `data` within `timeoutMs`. MSG_NOSIGNAL: a peer that closed must not raise
// SIGPIPE in the whole process.
bool SendWithin(int fd, std::string_view data, std::uint32_t timeoutMs)
{
    const std::uint32_t start = ProbeTick();
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const std::uint32_t spent = ProbeTick() - start;
            if (spent >= timeoutMs || !WaitFor(fd, POLLOUT, timeoutMs - spent))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// Receives until at least `wanted` bytes came (at most buffer.size()), the peer closed, an
// error happened or `timeoutMs` ran out; returns how many bytes came.
std::size_t ReceiveWithin(int fd, std::span<char> buffer, std::size_t wanted,
                          std::uint32_t timeoutMs)
{
    const std::uint32_t start = ProbeTick();
    std::size_t got = 0;
    while (got < wanted) {
        const ssize_t n = ::recv(fd, buffer.data() + got, buffer.size() - got, 0);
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
        if (spent >= timeoutMs || !WaitFor(fd, POLLIN, timeoutMs - spent))
            break;
    }
    return got;
}

// What is left of the check timeout since `start`; nothing once it is used up.
std::optional<std::uint32_t> Remaining(const ProbeConfig& config, std::uint32_t start)
{
    const std::uint32_t elapsed = ProbeTick() - start;
    if (elapsed >= config.checkTimeoutMs)
        return std::nullopt;
    return config.checkTimeoutMs - elapsed;
}

bool Fail(ProxyServer& record, ProxyStatus status)
{
    record.status = status;
    return false;
}

bool Succeed(ProxyServer& record, std::uint32_t start)
{
    record.status = ProxyStatus::Working;
    record.time = ProbeSeconds(start, ProbeTick());
    return true;
}

} // namespace

bool ProbeConnect(const ProbeConfig& config, ProxyServer& record)
{
    const Socket socket;
    if (!socket.Valid())
        return false;
    const std::uint32_t start = ProbeTick();
    if (!ConnectWithin(socket.Fd(), record, config.connectTimeoutMs))
        return Fail(record, ProxyStatus::NotConnected);
    return Succeed(record, start);
}

bool ProbeSocks5(const ProbeConfig& config, ProxyServer& record)
{
    // Each length travels in one byte; a longer name could only be sent cut short.
    if (record.user.size() > 255 || record.password.size() > 255)
        return Fail(record, ProxyStatus::NotConnected);
    const Socket socket;
    if (!socket.Valid())
        return false;
    const int fd = socket.Fd();
    const std::uint32_t start = ProbeTick();
    if (!ConnectWithin(fd, record, config.connectTimeoutMs))
        return Fail(record, ProxyStatus::NotConnected);

    std::array<char, 1000> reply{};
    auto remaining = Remaining(config, start);
    if (!remaining || !SendWithin(fd, std::string_view("\x05\x02\x00\x02", 4), *remaining))
        return Fail(record, ProxyStatus::NotConnected);
    remaining = Remaining(config, start);
    if (!remaining || ReceiveWithin(fd, std::span(reply).first(2), 2, *remaining) < 2)
        return Fail(record, ProxyStatus::NotConnected);
    const auto method = static_cast<unsigned char>(reply[1]);
    if (method == 0xFF)
        return Fail(record, ProxyStatus::NotConnected);
    if (method == 0x02) {
        std::string credentials;
        credentials += '\x01';
        credentials += static_cast<char>(record.user.size());
        credentials += record.user;
        credentials += static_cast<char>(record.password.size());
        credentials += record.password;
        remaining = Remaining(config, start);
        if (!remaining || !SendWithin(fd, credentials, *remaining))
            return Fail(record, ProxyStatus::NotConnected);
        remaining = Remaining(config, start);
        if (!remaining || ReceiveWithin(fd, reply, 2, *remaining) < 2 || reply[1] != 0)
            return Fail(record, ProxyStatus::NotConnected);
    }
    return Succeed(record, start);
}

bool ProbeHttpRaw(const ProbeConfig& config, ProxyServer& record)
{
    const Socket socket;
    if (!socket.Valid())
        return false;
    const int fd = socket.Fd();
    const std::uint32_t start = ProbeTick();
    if (!ConnectWithin(fd, record, config.connectTimeoutMs))
        return Fail(record, ProxyStatus::NotConnected);

    std::string url = config.httpVerifyUrl;
    if (config.httpTarget.path.empty() && !url.ends_with('/'))
        url += '/';
    const std::string request = "GET " + url + " HTTP/1.1\r\nHost: " + config.httpTarget.host +
                                "\r\nAccept: */*\r\nPragma: no-cache\r\nConnection: close\r\n"
                                "User-Agent: Tessival 1.0\r\n\r\n";
    if (!SendWithin(fd, request, config.checkTimeoutMs))
        return Fail(record, ProxyStatus::NotConnected);

    AnswerScanner answer(config.httpVerifyString);
    std::array<char, kReadChunk> chunk{};
    for (;;) {
        const auto remaining = Remaining(config, start);
        if (!remaining || !WaitFor(fd, POLLIN, *remaining))
            break;
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            break;
        answer.Append(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        if (answer.Complete())
            break;
    }
    if (!answer.StatusIsSuccess())
        return Fail(record, ProxyStatus::NotConnected);
    if (!answer.HasVerifyString())
        return Fail(record, ProxyStatus::NotMatched);
    return Succeed(record, start);
}

} // namespace tessival
