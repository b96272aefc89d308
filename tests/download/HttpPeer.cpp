#include "download/HttpPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tessival::test {

HttpPeer::HttpPeer(Answer answer, std::string body)
    : answer_(answer)
    , body_(std::move(body))
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        throw std::runtime_error("HttpPeer cannot listen");
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

HttpPeer::~HttpPeer()
{
    stop_ = true;
    thread_.join();
    for (std::thread& client : clients_)
        client.join();
    ::close(fd_);
}

std::string HttpPeer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> HttpPeer::Requests() const
{
    const std::lock_guard guard(mutex_);
    return requests_;
}

void HttpPeer::Serve()
{
    pollfd entry{fd_, POLLIN, 0};
    while (!stop_) {
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client >= 0)
            clients_.emplace_back([this, client] {
                Respond(client);
                ::close(client);
            });
    }
}

void HttpPeer::Respond(int client)
{
    // Every wait is bounded by the peer's own life, so a test never hangs on it.
    pollfd entry{client, POLLIN, 0};
    std::string head;
    char buffer[4096];
    while (!stop_ && head.find("\r\n\r\n") == std::string::npos) {
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    {
        const std::lock_guard guard(mutex_);
        requests_.push_back(head.substr(0, head.find("\r\n\r\n") + 4));
    }
    switch (answer_) {
    case Answer::Page: {
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
            std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        return;
    }
    case Answer::Silent:
        while (!stop_ && ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    case Answer::Endless: {
        const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                  "Connection: close\r\n\r\n";
        ::send(client, start.data(), start.size(), MSG_NOSIGNAL);
        const std::string chunk(1 << 16, 'x');
        const timeval wait{0, 100000};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        while (!stop_) {
            if (::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN)
                return;
        }
        return;
    }
    }
}

} // namespace tessival::test
