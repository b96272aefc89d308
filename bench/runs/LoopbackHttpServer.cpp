/*
 * Runs loopback listeners for the benchmarks. ListenOn opens a non-blocking socket, and
 * AcceptLoop, run by each of several threads on that same socket, polls it and hands every
 * accepted connection to a handler. LoopbackHttpServer builds each full reply once in its
 * constructor and answers a request by the page index in its path, while AcceptEverywhere closes
 * every connection at once. Both destructors set stop_ and join their threads, which see the flag
 * within one 50 ms poll, and only then close the socket.
 */
#include "runs/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival::bench {

namespace {

int ListenOn(std::uint32_t address, std::uint16_t port, std::uint16_t* bound)
{
    // Port 0 asks for a free port, which getsockname reports through `bound`; a null `bound` skips
    // that step.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    socklen_t length = sizeof local;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd, 65535) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        throw std::runtime_error("cannot listen on port " + std::to_string(port));
    if (bound)
        *bound = ntohs(local.sin_port);
    return fd;
}

// Accepts until `stop`; the listening socket does not block, so the flag is always seen.
template <typename Handle>
void AcceptLoop(int fd, const std::atomic<bool>& stop, Handle handle)
{
    pollfd entry{fd, POLLIN, 0};
    while (!stop) {
        // The 50 ms timeout bounds how long a stop has to wait, and a poll error is treated like a
        // timeout.
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        // Drain the queue: one wake-up can stand for many connections.
        for (int client;
             (client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
            handle(client);
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(std::vector<std::string> pages, int threads)
{
    // Replies are built once, headers and body together, so answering is a single send loop with
    // no formatting.
    for (const std::string& page : pages)
        replies_.push_back("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    fd_ = ListenOn(INADDR_LOOPBACK, 0, &port_);
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] {
            AcceptLoop(fd_, stop_, [this](int client) {
                Answer(client);
                ::close(client);
            });
        });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop_ = true;
    for (std::thread& thread : threads_)
        thread.join();
    ::close(fd_);
}

std::string LoopbackHttpServer::Url(std::size_t page) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/page/" + std::to_string(page);
}

void LoopbackHttpServer::Answer(int client)
{
    std::string head;
    char buffer[4096];
    pollfd entry{client, POLLIN, 0};
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (::poll(&entry, 1, 5000) <= 0)
            return;
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    // page starts one past the last index, so a path that is not /page/K or a number that fails to
    // parse falls through to 404; "GET /page/3 HTTP/1.1" yields 3.
    std::size_t page = replies_.size();
    constexpr std::string_view prefix = "GET /page/";
    if (head.starts_with(prefix))
        std::from_chars(head.data() + prefix.size(), head.data() + head.size(), page);
    const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    const std::string& reply = page < replies_.size() ? replies_[page] : notFound;
    // The client socket is non-blocking, so each send first waits up to 5 s for POLLOUT, and
    // EAGAIN just retries.
    entry.events = POLLOUT;
    for (std::size_t sent = 0; sent < reply.size();) {
        if (::poll(&entry, 1, 5000) <= 0)
            return;
        const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN)
            return;
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

AcceptEverywhere::AcceptEverywhere(std::uint16_t port, int threads)
{
    fd_ = ListenOn(INADDR_ANY, port, nullptr);
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back(
            [this] { AcceptLoop(fd_, stop_, [](int client) { ::close(client); }); });
}

AcceptEverywhere::~AcceptEverywhere()
{
    stop_ = true;
    for (std::thread& thread : threads_)
        thread.join();
    ::close(fd_);
}

} // namespace tessival::bench
