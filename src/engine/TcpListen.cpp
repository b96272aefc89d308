#include "engine/TcpListen.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival {

namespace {

// A sockaddr_storage large enough for either family, together with the length to pass to bind.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t size = 0;
    int family() const { return storage.ss_family; }
};

// "a.b.c.d:PORT", with `wide` also "localhost:PORT" and "[IPv6]:PORT".
bool ParseAddressPort(std::string_view text, bool wide, SocketAddress& address, std::string& host,
                      std::string& error)
{
    address = {};
    std::size_t colon = text.rfind(':');
    const bool bracketed = wide && text.starts_with('[');
    if (bracketed) {
        const std::size_t close = text.find("]:");
        // For example, "[::1]:8080" gives close 4, colon 5 and host "::1". Without "]:" the colon
        // becomes npos and the parse fails.
        colon = close == std::string_view::npos ? std::string_view::npos : close + 1;
        host = std::string(text.substr(1, close == std::string_view::npos ? 0 : close - 1));
    } else {
        host = std::string(text.substr(0, colon));
    }
    bool parsed = false;
    // Bracketed text is tried only as IPv6 and unbracketed text only as IPv4, so "::1:80" without
    // brackets is rejected.
    if (colon != std::string_view::npos && bracketed) {
        auto& six = reinterpret_cast<sockaddr_in6&>(address.storage);
        six.sin6_family = AF_INET6;
        parsed = inet_pton(AF_INET6, host.c_str(), &six.sin6_addr) == 1;
        address.size = sizeof six;
    } else if (colon != std::string_view::npos) {
        auto& four = reinterpret_cast<sockaddr_in&>(address.storage);
        four.sin_family = AF_INET;
        parsed = inet_pton(AF_INET, wide && host == "localhost" ? "127.0.0.1" : host.c_str(),
                           &four.sin_addr) == 1;
        address.size = sizeof four;
    }
    if (!parsed) {
        error = (wide ? "not an ADDRESS:PORT (IPv4, [IPv6] or localhost): "
                      : "not an IPv4 ADDRESS:PORT: ") +
                std::string(text);
        return false;
    }
    const std::string portText(text.substr(colon + 1));
    char* end = nullptr;
    const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
    // strtoul must consume the whole text. An empty port, trailing characters or a value above
    // 65535 are refused, while port 0 is accepted.
    if (portText.empty() || *end != '\0' || port > 65535) {
        error = "not a port: " + portText;
        return false;
    }
    const auto networkPort = htons(static_cast<std::uint16_t>(port));
    if (address.family() == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(address.storage).sin6_port = networkPort;
    else
        reinterpret_cast<sockaddr_in&>(address.storage).sin_port = networkPort;
    return true;
}

} // namespace

TcpListener ListenTcp(std::string_view addressPort, int backlog, std::string& error,
                      bool localhostAndIpv6)
{
    TcpListener listener;
    SocketAddress address;
    if (!ParseAddressPort(addressPort, localhostAndIpv6, address, listener.address, error))
        return listener;
    const int fd = ::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    // V6ONLY keeps an IPv6 listener from also accepting IPv4 connections on the same port.
    if (fd >= 0 && address.family() == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    // SO_REUSEADDR lets the socket bind a port whose earlier connections are still in TIME_WAIT.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.size) != 0 ||
        ::listen(fd, backlog) != 0) {
        // errno still holds the failing call's error here, and the socket, if one was opened, is
        // closed before returning.
        error = "cannot listen on " + std::string(addressPort) + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return listener;
    }
    // The address is read back after bind so that a requested port 0 reports the port the system
    // chose.
    socklen_t size = sizeof address.storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address.storage), &size);
    listener.fd = fd;
    listener.port = ntohs(address.family() == AF_INET6
                              ? reinterpret_cast<sockaddr_in6&>(address.storage).sin6_port
                              : reinterpret_cast<sockaddr_in&>(address.storage).sin_port);
    return listener;
}

std::optional<std::string> CheckAddressPort(std::string_view addressPort)
{
    SocketAddress address;
    std::string host;
    std::string error;
    if (ParseAddressPort(addressPort, false, address, host, error))
        return std::nullopt;
    return error;
}

std::optional<std::string> CheckListenAddressPort(std::string_view addressPort)
{
    SocketAddress address;
    std::string host;
    std::string error;
    if (ParseAddressPort(addressPort, true, address, host, error))
        return std::nullopt;
    return error;
}

bool IsLoopbackAddressPort(std::string_view addressPort)
{
    SocketAddress address;
    std::string host;
    std::string error;
    if (!ParseAddressPort(addressPort, true, address, host, error))
        return false;
    if (address.family() == AF_INET6) {
        const auto& six = reinterpret_cast<const sockaddr_in6&>(address.storage);
        return IN6_IS_ADDR_LOOPBACK(&six.sin6_addr);
    }
    const auto& four = reinterpret_cast<const sockaddr_in&>(address.storage);
    // Only the top octet of the host-order address is tested, so any 127.x.y.z counts, for example
    // 127.0.0.53.
    return (ntohl(four.sin_addr.s_addr) >> 24) == 127;
}

} // namespace tessival
