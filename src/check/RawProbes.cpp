/*
 * Blocking probes that each open their own TCP socket to a proxy, connect within the connect
 * timeout, then bound each later step by what is left of the check timeout, counted from just
 * before the connect. ProbeConnect stops once connected, ProbeSocks5 goes on through the method
 * choice and, if the proxy picks 0x02, the credentials exchange, and ProbeHttpRaw sends a GET for
 * the verify URL and scans the reply. Outcomes go into the record through Fail or Succeed; a
 * socket that cannot be created gives false with the record's status untouched.
 */
#include "check/AnswerScanner.h"
#include "check/ProbeClock.h"
#include "check/Probes.h"
#include "check/TcpSocket.h"

#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <sys/socket.h>

namespace tessival {

namespace {

constexpr std::size_t kReadChunk = 20000;

// What is left of the check timeout since `start`; nothing once it is used up.
std::optional<std::uint32_t> Remaining(const ProbeConfig& config, std::uint32_t start)
{
    // Unsigned subtraction stays right across a wrap of the tick counter: with a 1000 ms timeout,
    // start 100 and tick 350, 750 ms are left; from tick 1100 on, nothing is.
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
    // Measured from the tick taken before the connect, so the time includes connecting.
    record.time = ProbeSeconds(start, ProbeTick());
    return true;
}

} // namespace

bool ProbeConnect(const ProbeConfig& config, ProxyServer& record)
{
    TcpSocket socket;
    if (!socket.Valid())
        return false;
    const std::uint32_t start = ProbeTick();
    if (!socket.ConnectIpv4(record.address, record.port, config.connectTimeoutMs))
        return Fail(record, ProxyStatus::NotConnected);
    return Succeed(record, start);
}

bool ProbeSocks5(const ProbeConfig& config, ProxyServer& record)
{
    // Each length travels in one byte; a longer name could only be sent cut short.
    if (record.user.size() > 255 || record.password.size() > 255)
        return Fail(record, ProxyStatus::NotConnected);
    TcpSocket socket;
    if (!socket.Valid())
        return false;
    const std::uint32_t start = ProbeTick();
    if (!socket.ConnectIpv4(record.address, record.port, config.connectTimeoutMs))
        return Fail(record, ProxyStatus::NotConnected);

    std::array<char, 1000> reply{};
    auto remaining = Remaining(config, start);
    if (!remaining || !socket.Send(std::string_view("\x05\x02\x00\x02", 4), *remaining))
        return Fail(record, ProxyStatus::NotConnected);
    remaining = Remaining(config, start);
    // Only the two-byte method reply is read; its second byte is the method the proxy chose.
    if (!remaining || socket.Receive(std::span(reply).first(2), 2, *remaining) < 2)
        return Fail(record, ProxyStatus::NotConnected);
    const auto method = static_cast<unsigned char>(reply[1]);
    // 0xFF is taken as refusal; any method other than 0xFF and 0x02 passes without sending
    // credentials.
    if (method == 0xFF)
        return Fail(record, ProxyStatus::NotConnected);
    if (method == 0x02) {
        // A leading 1, then each name as its length byte and its bytes: user "ab" and password
        // "xyz" give 1, 2, a, b, 3, x, y, z.
        std::string credentials;
        credentials += '\x01';
        credentials += static_cast<char>(record.user.size());
        credentials += record.user;
        credentials += static_cast<char>(record.password.size());
        credentials += record.password;
        remaining = Remaining(config, start);
        if (!remaining || !socket.Send(credentials, *remaining))
            return Fail(record, ProxyStatus::NotConnected);
        remaining = Remaining(config, start);
        // The credentials pass only if a two-byte reply comes back with a zero second byte.
        if (!remaining || socket.Receive(reply, 2, *remaining) < 2 || reply[1] != 0)
            return Fail(record, ProxyStatus::NotConnected);
    }
    return Succeed(record, start);
}

bool ProbeHttpRaw(const ProbeConfig& config, ProxyServer& record)
{
    TcpSocket socket;
    if (!socket.Valid())
        return false;
    const int fd = socket.Fd();
    const std::uint32_t start = ProbeTick();
    if (!socket.ConnectIpv4(record.address, record.port, config.connectTimeoutMs))
        return Fail(record, ProxyStatus::NotConnected);

    std::string url = config.httpVerifyUrl;
    if (config.httpTarget.path.empty() && !url.ends_with('/'))
        url += '/';
    const std::string request = "GET " + url + " HTTP/1.1\r\nHost: " + config.httpTarget.host +
                                "\r\nAccept: */*\r\nPragma: no-cache\r\nConnection: close\r\n"
                                "User-Agent: Tessival 1.0\r\n\r\n";
    // This send is bounded by the whole check timeout, not by what is left of it.
    if (!socket.Send(request, config.checkTimeoutMs))
        return Fail(record, ProxyStatus::NotConnected);

    AnswerScanner answer = config.httpVerifyPattern ? AnswerScanner(config.httpVerifyPattern)
                                                    : AnswerScanner(config.httpVerifyString);
    std::array<char, kReadChunk> chunk{};
    for (;;) {
        const auto remaining = Remaining(config, start);
        // Reading ends when the budget is spent, nothing arrives in time, the peer closes, a read
        // fails or the scanner has the whole answer; whatever was read is judged either way.
        if (!remaining || !socket.WaitReadable(*remaining))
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
    // A reply without a success status counts as not connected; only a successful reply lacking
    // the verify text counts as not matched.
    if (!answer.StatusIsSuccess())
        return Fail(record, ProxyStatus::NotConnected);
    if (!answer.HasVerifyString())
        return Fail(record, ProxyStatus::NotMatched);
    return Succeed(record, start);
}

} // namespace tessival
