/*
 * Serves fixed or hostile HTTP answers on a loopback port so a client can be run against them. The
 * constructor binds a free port and starts an acceptor thread. The acceptor starts one thread per
 * connection, and each of those reads a request head and answers according to kind_. SendAll is
 * the only writer and adds every byte it sends to sent_, which Sent reports. The destructor sets
 * stop_ and shuts the listener down so the acceptor and any sender finish before the socket
 * closes. GzipRepeat stands apart from the class and produces a gzip stream of a chosen decoded
 * size.
 */
#include "HostilePeer.h"

#include "core/Ipv4.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace tessival::bench {

HostilePeer::HostilePeer(Kind kind, std::string body)
    : kind_(kind)
    , body_(std::move(body))
{
    // Port 0 in the zeroed address lets bind pick a free port, and getsockname then reads back the
    // one chosen, which Url needs.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Started last, once fd_ and port_ are set, because Accept uses fd_ at once.
    acceptor_ = std::thread([this] { Accept(); });
}

HostilePeer::~HostilePeer()
{
    // stop_ is set first so that accept4, woken by the shutdown, and any SendAll in progress see
    // it and return; only then can every thread be joined.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    for (std::thread& client : clients_)
        client.join();
    ::close(fd_);
}

std::string HostilePeer::Url() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/list.txt";
}

void HostilePeer::Accept()
{
    for (;;) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A connection that arrives after stop_ is closed without an answer.
        if (client < 0 || stop_) {
            if (client >= 0)
                ::close(client);
            return;
        }
        clients_.emplace_back([this, client] {
            Answer(client);
            ::close(client);
        });
    }
}

bool HostilePeer::SendAll(int client, const std::string& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::send(client, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        // A send error, a closed peer or stop_ ends the write; callers then just drop the
        // connection.
        if (n <= 0 || stop_)
            return false;
        at += static_cast<std::size_t>(n);
        sent_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

void HostilePeer::Answer(int client)
{
    std::string head;
    char buffer[4096];
    // The request is read only up to its blank line and then ignored, because every request gets
    // the same answer.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string close = "Connection: close\r\n";
    switch (kind_) {
    case Kind::Page:
        SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                            "\r\n" + close + "\r\n" + body_);
        return;
    case Kind::Gzip:
        SendAll(client, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                            std::to_string(body_.size()) + "\r\n" + close + "\r\n" + body_);
        return;
    case Kind::Endless: {
        if (!SendAll(client, "HTTP/1.1 200 OK\r\n" + close + "\r\n"))
            return;
        std::string block;
        // 127.2.0.0 on: loopback addresses, port 9 where nothing listens.
        for (std::uint32_t n = 0x7F020000;; ++n) {
            // Lines pile up until a block reaches 60000 bytes, so each send carries thousands of
            // addresses; the loop ends only when SendAll fails.
            block += FormatIpv4(n) + ":9\n";
            if (block.size() < 60000)
                continue;
            if (!SendAll(client, block))
                return;
            block.clear();
        }
    }
    }
}

std::string GzipRepeat(const std::string& line, std::uint64_t decodedBytes)
{
    z_stream stream{};
    // Window bits 15 + 16 make zlib write a gzip header and trailer instead of a zlib one; level 9
    // and memLevel 9 are its strongest settings.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string chunk;
    // One chunk of at least 1 MiB of whole lines is fed again and again; for an 11-byte line it is
    // 95326 copies, 1048586 bytes.
    while (chunk.size() < (1u << 20))
        chunk += line;
    std::string out;
    char buffer[1 << 16];
    for (std::uint64_t done = 0; done < decodedBytes;) {
        // The last pass takes only what is left, so the decoded text may stop partway through a
        // line; 3145728 bytes from that chunk is two full passes plus 1048556 bytes.
        const std::uint64_t take = std::min<std::uint64_t>(chunk.size(), decodedBytes - done);
        done += take;
        stream.next_in = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_in = static_cast<uInt>(take);
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            // Z_FINISH is passed only on the pass that reaches decodedBytes, so the stream is
            // closed exactly once.
            deflate(&stream, done == decodedBytes ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

} // namespace tessival::bench
