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

bool ParseAddressPort(std::string_view text, sockaddr_in& address, std::string& host,
                      std::string& error)
{
    const std::size_t colon = text.rfind(':');
    host = std::string(text.substr(0, colon));
    address = {};
    address.sin_family = AF_INET;
    if (colon == std::string_view::npos ||
        inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        error = "not an IPv4 ADDRESS:PORT: " + std::string(text);
        return false;
    }
    const std::string portText(text.substr(colon + 1));
    char* end = nullptr;
    const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
    if (portText.empty() || *end != '\0' || port > 65535) {
        error = "not a port: " + portText;
        return false;
    }
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return true;
}

} // namespace

TcpListener ListenTcp(std::string_view addressPort, int backlog, std::string& error)
{
    TcpListener listener;
    sockaddr_in address{};
    if (!ParseAddressPort(addressPort, address, listener.address, error))
        return listener;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        error = "cannot listen on " + std::string(addressPort) + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return listener;
    }
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    listener.fd = fd;
    listener.port = ntohs(address.sin_port);
    return listener;
}

std::optional<std::string> CheckAddressPort(std::string_view addressPort)
{
    sockaddr_in address{};
    std::string host;
    std::string error;
    if (ParseAddressPort(addressPort, address, host, error))
        return std::nullopt;
    return error;
}

bool IsLoopbackAddressPort(std::string_view addressPort)
{
    sockaddr_in address{};
    std::string host;
    std::string error;
    return ParseAddressPort(addressPort, address, host, error) &&
           (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

} // namespace tessival
