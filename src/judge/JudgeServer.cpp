/*
 * Serves a judge page over plain HTTP. Serve polls the listening socket and every client. Accept
 * takes new connections, Read gathers one request head and turns it into a finished answer in the
 * client's out buffer, and Write sends that answer and then has the connection closed. A
 * connection carries one request; the body echoes the peer's address, port, method, target and
 * headers, as escaped "KEY = value" lines or as JSON chosen by the path. Clients sit in a vector
 * in arrival order, which Accept uses to pick the one to drop at the connection limit.
 */
#include "judge/JudgeServer.h"

#include "core/TextFormat.h"
#include "engine/TcpListen.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival {

namespace {

using Clock = std::chrono::steady_clock;

// The most connections taken each time the listening socket is ready; the rest wait for the next
// poll round.
constexpr std::size_t kAcceptBatch = 64;

// A header name as the "KEY = value" form writes it: HTTP_X_FORWARDED_FOR.
std::string EnvironmentName(std::string_view name)
{
    // Example: "X-Forwarded-For" becomes "X-FORWARDED-FOR" here and "X_FORWARDED_FOR" after the
    // replace; the caller adds the "HTTP_" prefix.
    std::string out = AsciiUpper(name);
    std::replace(out.begin(), out.end(), '-', '_');
    return out;
}

// A control byte in a "KEY = value" line as \xHH: a line break passed through would let
// whoever sent the header write a line of the echo (a REMOTE_ADDR of its choice).
std::string TextValue(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL are replaced, while bytes 0x80 and above pass through
        // unchanged; a CR LF pair becomes the eight characters \x0d\x0a.
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// The request head up to its blank line; false when it is not HTTP.
bool ParseHead(std::string_view head, JudgeRequest& request)
{
    // The caller passes the head with its last CRLF kept, so this find always succeeds and lineEnd
    // + 2 below stays in range.
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const std::size_t space1 = line.find(' ');
    // For "GET / HTTP/1.1", space1 is 3 and space2 is 5; a line with fewer than two spaces, or
    // whose third part does not start with "HTTP/", is refused.
    const std::size_t space2 = line.find(' ', space1 + 1);
    if (space1 == std::string_view::npos || space2 == std::string_view::npos ||
        !line.substr(space2 + 1).starts_with("HTTP/"))
        return false;
    request.method = std::string(line.substr(0, space1));
    request.target = std::string(line.substr(space1 + 1, space2 - space1 - 1));
    std::string_view rest = head.substr(lineEnd + 2);
    // Each header line is split at its first colon: the name keeps its case, and the value is
    // trimmed of spaces, tabs and CR. A line with no colon or an empty name refuses the whole
    // request.
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view header = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        if (header.empty())
            break;
        const std::size_t colon = header.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return false;
        request.headers.emplace_back(std::string(header.substr(0, colon)),
                                     std::string(TrimmedOf(header.substr(colon + 1), " \t\r")));
    }
    return true;
}

std::string Answer(int status, std::string_view reason, std::string_view type,
                   const std::string& body, bool withBody)
{
    // Content-Length is the body's size even when the body is left out, so a HEAD answer states
    // the length a GET would get; Connection: close matches the server closing after each answer.
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                         "\r\nContent-Type: " + std::string(type) +
                         "\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (withBody)
        answer += body;
    return answer;
}

bool WantsJson(std::string_view target)
{
    // The absolute form a proxy may pass on keeps its path after the authority.
    if (const std::size_t scheme = target.find("://"); scheme != std::string_view::npos) {
        const std::size_t path = target.find('/', scheme + 3);
        target = path == std::string_view::npos ? std::string_view{"/"} : target.substr(path);
    }
    // Example: "/json", "/json/x" and "/json?pretty" give JSON, while "/jsonx" and "/" give the
    // text form, as does an absolute target with no path.
    return target == "/json" || target.starts_with("/json/") || target.starts_with("/json?");
}

} // namespace

// in gathers the request bytes; out stays empty until Read composes the answer, which switches the
// client from reading to writing; sent counts the bytes of out already sent; deadline bounds the
// whole exchange.
struct JudgeServer::Client {
    int fd = -1;
    std::string remoteAddress;
    std::uint16_t remotePort = 0;
    std::string in;
    std::string out;
    std::size_t sent = 0;
    Clock::time_point deadline;
};

std::string JudgeEchoBody(const JudgeRequest& request, bool json)
{
    if (json) {
        std::string body = "{\n  \"origin\": " + JsonString(request.remoteAddress, true) +
                           ",\n  \"port\": " + std::to_string(request.remotePort) +
                           ",\n  \"method\": " + JsonString(request.method, true) +
                           ",\n  \"url\": " + JsonString(request.target, true) +
                           ",\n  \"headers\": {";
        // Headers keep their received order and case, and a repeated name is written once per
        // occurrence, so the object may hold the same key twice.
        for (std::size_t i = 0; i < request.headers.size(); ++i) {
            body += i == 0 ? "\n    " : ",\n    ";
            body += JsonString(request.headers[i].first, true) + ": " +
                    JsonString(request.headers[i].second, true);
        }
        return body + "\n  }\n}\n";
    }
    // Every field that comes from the client passes through TextValue, so no header can add a line
    // of its own; header names go through EnvironmentName first.
    std::string body = "REMOTE_ADDR = " + TextValue(request.remoteAddress) +
                       "\nREMOTE_PORT = " + std::to_string(request.remotePort) +
                       "\nREQUEST_METHOD = " + TextValue(request.method) +
                       "\nREQUEST_URI = " + TextValue(request.target) + "\n";
    for (const auto& [name, value] : request.headers)
        body += "HTTP_" + TextValue(EnvironmentName(name)) + " = " + TextValue(value) + "\n";
    return body;
}

JudgeServer::JudgeServer(JudgeLimits limits)
    : limits_(limits)
{
}

JudgeServer::~JudgeServer()
{
    // Only the listening socket is owned here; Serve closes the client sockets before it returns.
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

bool JudgeServer::Listen(std::string_view addressPort, std::string& error)
{
    // Backlog of 512; a negative fd means failure, with error as ListenTcp left it.
    const TcpListener listener = ListenTcp(addressPort, 512, error);
    if (listener.fd < 0)
        return false;
    listenFd_ = listener.fd;
    port_ = listener.port;
    address_ = listener.address;
    return true;
}

void JudgeServer::Accept(std::vector<Client>& clients)
{
    // No more at once than the limit holds: the ones accepted together then never push each
    // other out before they have been read.
    const std::size_t limit = std::max<std::size_t>(limits_.maxConnections, 1);
    const std::size_t batch = std::min(kAcceptBatch, limit);
    for (std::size_t taken = 0; taken < batch; ++taken) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        // Any accept failure, an empty queue included, ends the batch.
        if (fd < 0)
            return;
        if (clients.size() >= limit) {
            // Clients are kept in the order they came, and a well-behaved one is answered
            // within a round trip: the one here the longest is the slowest, and gives way.
            ::close(clients.front().fd);
            clients.erase(clients.begin());
        }
        Client client;
        client.fd = fd;
        // The peer is decoded as IPv4 only; INET_ADDRSTRLEN fits the longest dotted form.
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        client.remoteAddress = text;
        client.remotePort = ntohs(peer.sin_port);
        // The timeout starts at accept and covers reading and writing together.
        client.deadline = Clock::now() + std::chrono::milliseconds(limits_.requestTimeoutMs);
        clients.push_back(std::move(client));
    }
}

bool JudgeServer::Read(Client& client)
{
    char buffer[4096];
    for (;;) {
        // Reads until the socket has no more. Each chunk is appended before the head's end is
        // searched for, so a terminator split across reads is still found.
        const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
        // The peer closed before a full head arrived: dropped without an answer.
        if (got == 0)
            return false;
        // EAGAIN, EWOULDBLOCK and EINTR mean wait for more; any other error closes the connection.
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        client.in.append(buffer, static_cast<std::size_t>(got));
        const std::size_t headEnd = client.in.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            // Once more than maxRequestBytes has gathered with no complete head, reading stops and
            // a 431 is sent.
            if (client.in.size() > limits_.maxRequestBytes) {
                client.out = Answer(431, "Request Header Fields Too Large", "text/plain",
                                    "request head too large\n", true);
                return true;
            }
            continue;
        }
        JudgeRequest request;
        request.remoteAddress = client.remoteAddress;
        request.remotePort = client.remotePort;
        // One chunk can carry the buffer past the limit even though it completes the head, and the
        // 4 counts the blank-line terminator. Example: with a limit of 16384, a terminator at
        // 16381 gives 16385 and is refused.
        if (headEnd + 4 > limits_.maxRequestBytes) {
            client.out = Answer(431, "Request Header Fields Too Large", "text/plain",
                                "request head too large\n", true);
        } else if (!ParseHead(std::string_view(client.in).substr(0, headEnd + 2), request)) {
            client.out = Answer(400, "Bad Request", "text/plain", "bad request\n", true);
        } else if (request.method != "GET" && request.method != "HEAD") {
            client.out = Answer(405, "Method Not Allowed", "text/plain", "GET only\n", true);
        } else {
            const bool json = WantsJson(request.target);
            // HEAD gets the same status and headers as GET, but no body; bytes after the head are
            // never looked at.
            client.out = Answer(200, "OK", json ? "application/json" : "text/plain",
                                JudgeEchoBody(request, json), request.method == "GET");
        }
        // Returning true with out filled keeps the connection open for Write.
        return true;
    }
}

bool JudgeServer::Write(Client& client)
{
    // Partial sends advance sent, so a call after EAGAIN resumes where the last one stopped.
    while (client.sent < client.out.size()) {
        const ssize_t sent = ::send(client.fd, client.out.data() + client.sent,
                                    client.out.size() - client.sent, MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        client.sent += static_cast<std::size_t>(sent);
    }
    return false; // answered: one request per connection
}

void JudgeServer::Serve(const std::atomic<bool>& stop)
{
    std::vector<Client> clients;
    std::vector<pollfd> polled;
    while (!stop.load()) {
        polled.clear();
        // Slot 0 is the listening socket, so client i sits at polled[i + 1]; clients are only
        // rearranged after the pass, which keeps the two in step.
        polled.push_back({listenFd_, POLLIN, 0});
        for (const Client& client : clients)
            polled.push_back(
                {client.fd, static_cast<short>(client.out.empty() ? POLLIN : POLLOUT), 0});
        // The 200 ms timeout bounds how late stop and the deadlines are noticed.
        const int ready = ::poll(polled.data(), polled.size(), 200);
        if (ready < 0 && errno != EINTR)
            break;
        const auto now = Clock::now();
        std::vector<Client> kept;
        kept.reserve(clients.size());
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            const short events = polled[i + 1].revents;
            // A client past its deadline is closed whatever its events, even in the middle of an
            // answer.
            bool open = now < client.deadline;
            if (open && events != 0) {
                if (client.out.empty())
                    open = (events & (POLLERR | POLLHUP)) == 0 || (events & POLLIN) != 0
                               ? Read(client)
                               : false;
                // A freshly composed answer is written at once, without waiting for POLLOUT.
                if (open && !client.out.empty())
                    open = Write(client);
            }
            if (open)
                kept.push_back(std::move(client));
            else
                ::close(client.fd);
        }
        clients = std::move(kept);
        // New clients are added after the pass and are first polled in the next round.
        if (ready > 0 && (polled[0].revents & POLLIN) != 0)
            Accept(clients);
    }
    // On stop, clients not yet answered are closed without a reply.
    for (const Client& client : clients)
        ::close(client.fd);
}

} // namespace tessival
