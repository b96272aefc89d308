#include "scan/Listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival::test {

std::uint32_t Address(const std::string& dotted)
{
    in_addr address{};
    if (inet_pton(AF_INET, dotted.c_str(), &address) != 1)
        throw std::invalid_argument(dotted);
    return ntohl(address.s_addr);
}

Listener::Listener(const std::string& address, std::uint16_t port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(Address(address));
    local.sin_port = htons(port);
    socklen_t length = sizeof local;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd_, 128) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
    }
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { AcceptLoop(); });
}

Listener::~Listener()
{
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

void Listener::AcceptLoop()
{
    pollfd entry{fd_, POLLIN, 0};
    while (!stop_) {
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client >= 0) {
            ++accepted_;
            ::close(client);
        }
    }
}

} // namespace tessival::test
