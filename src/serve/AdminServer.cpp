/*
 * Runs the admin listener on the serving loop, answering one request per connection. OnEvents
 * accepts each client and keys an AdminConnection by an id that only grows. Respond checks a head
 * in this order: rate, parse, token, method, then path, and either answers in full or streams
 * /proxies. A /proxies client waits in waiting_ until a snapshot exists: StreamProxies reuses a
 * recent one or starts a ProxySnapshotCopier, and Sweep copies kSliceRows rows per loop round
 * until SnapshotTaken hands it out as a ProxiesBody. Sweep also passes the worker's finished
 * pieces to their connections by id, so pieces for a connection that has gone are dropped.
 */
#include "serve/AdminServer.h"

#include "core/TextFormat.h"
#include "engine/TcpListen.h"
#include "serve/AdminConnection.h"
#include "serve/FrontReader.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival::serve {

namespace {

// Rows of a snapshot copied in one round of the loop: a small part of a round's time.
constexpr std::size_t kSliceRows = 512;
// A snapshot this recent is handed to a new /proxies client rather than taking another.
constexpr auto kSnapshotFresh = std::chrono::seconds(2);
// Snapshots alive at once beyond the one being taken; with as many, a client gets the newest
// however old, so slow clients cannot make the pool's copies pile up.
constexpr std::size_t kMaxSnapshots = 2;

// The same time whatever matches, so a client cannot learn the token byte by byte.
bool SameToken(std::string_view given, std::string_view token)
{
    // diff starts at 1 when the lengths differ, so a prefix of the token never matches. The loop
    // always runs over the full token, padding a short `given` with zero bytes, and ORs every XOR
    // rather than stopping early. For token "abc" and given "ab", diff is already 1 and the result
    // is false.
    unsigned char diff = given.size() == token.size() ? 0 : 1;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const unsigned char x = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ static_cast<unsigned char>(token[i]));
    }
    return diff == 0;
}

std::string Reply(int status, std::string_view reason, std::string_view contentType,
                  std::string_view body, std::string_view extra = {})
{
    // `extra` is spliced straight in before Cache-Control, so each extra header must end with its
    // own CRLF. Every answer closes the connection, which keeps to one request per connection.
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: " + std::string(contentType) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) +
           "Cache-Control: no-store\r\nConnection: close\r\n\r\n" + std::string(body);
}

const char* Reason(int status)
{
    // Any status other than these three gets the generic reason "Error".
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// The peer's address without its port: what the request rate counts by.
std::string PeerAddress(const sockaddr_storage& peer)
{
    // The raw 4 or 16 address bytes, not text. Any other family yields an empty key.
    if (peer.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        return std::string(reinterpret_cast<const char*>(&v4.sin_addr), sizeof v4.sin_addr);
    }
    if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        return std::string(reinterpret_cast<const char*>(&v6.sin6_addr), sizeof v6.sin6_addr);
    }
    return {};
}

} // namespace

std::string AdminServer::Text(int status, std::string_view reason, std::string_view text,
                              std::string_view extra)
{
    return Reply(status, reason, "text/plain; charset=utf-8", std::string(text) + "\n", extra);
}

// worker_ wakes the loop when it has work to report, so a round follows and Sweep collects its
// pieces.
AdminServer::AdminServer(ServeServer& server, std::string token, AdminLimits limits)
    : server_(server)
    , loop_(server.loop_)
    , token_(std::move(token))
    , limits_(limits)
    , rate_(limits.requestsPerSecond, limits.requestBurst)
    , worker_([this] { loop_.Wake(); })
{
}

AdminServer::~AdminServer()
{
    // Connections are destroyed first, while worker_ and the snapshots they may use still exist.
    // Left to member order, worker_ would be destroyed before connections_.
    connections_.clear();
    ended_.clear();
    loop_.Close(listenFd_);
}

bool AdminServer::Listen(std::string_view addressPort, std::string& error)
{
    if (const auto bad = CheckListenAddressPort(addressPort)) {
        error = *bad;
        return false;
    }
    // An admin listener without a token is allowed only on loopback.
    if (token_.empty() && !IsLoopbackAddressPort(addressPort)) {
        error = "an admin listener off loopback needs a token";
        return false;
    }
    const TcpListener listener = ListenTcp(addressPort, 64, error, true);
    if (listener.fd < 0)
        return false;
    listenFd_ = listener.fd;
    port_ = listener.port;
    return loop_.Watch(listenFd_, EPOLLIN, *this);
}

void AdminServer::OnEvents(int, std::uint32_t)
{
    // Accepts until the non-blocking accept fails, such as when the backlog is drained. EINTR and
    // ECONNABORTED only skip to the next attempt.
    for (;;) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // A limit of zero refuses every client by closing it at once.
        if (limits_.maxConnections == 0) {
            ::close(fd);
            continue;
        }
        if (connections_.size() >= limits_.maxConnections)
            EvictSlowest();
        // Ids are never reused, so a worker piece or a waiting entry for a closed connection
        // cannot reach a newer one.
        const std::uint64_t id = nextId_++;
        auto connection = std::make_unique<AdminConnection>(*this, fd, id, PeerAddress(peer));
        connections_.emplace(id, std::move(connection));
    }
}

void AdminServer::EvictSlowest()
{
    // A lower Pace counts as slower. With paces 5, 3, 3 on ids 4, 7, 2, the client with id 2 is
    // evicted.
    const auto now = EventLoop::Clock::now();
    AdminConnection* slowest = nullptr;
    for (const auto& [id, connection] : connections_) {
        // Among clients as slow, the one accepted first (ids grow with each accept).
        if (!slowest || connection->Pace(now) < slowest->Pace(now) ||
            (connection->Pace(now) == slowest->Pace(now) && id < slowest->Id()))
            slowest = connection.get();
    }
    if (slowest)
        slowest->Evict();
}

void AdminServer::Sweep()
{
    // Connections that ended in the previous round are off the stack now and can be destroyed.
    ended_.clear();
    if (copying_) {
        // CopySlice returns true once the whole snapshot is copied.
        if (copying_->CopySlice(kSliceRows))
            SnapshotTaken();
        else
            loop_.Wake(); // the next round comes at once, after what is ready
    }
    for (PageWorker::Piece& piece : worker_.TakeFinished()) {
        if (const auto found = connections_.find(piece.id); found != connections_.end())
            found->second->TakePiece(std::move(piece.bytes), piece.last);
    }
}

void AdminServer::Ended(AdminConnection& connection)
{
    // An id that is not found is ignored, so a second call for the same connection does nothing.
    const auto found = connections_.find(connection.Id());
    if (found == connections_.end())
        return;
    // Destroyed after the loop's round: it may still be on the stack.
    ended_.push_back(std::move(found->second));
    connections_.erase(found);
}

std::optional<std::string> AdminServer::Unauthorized(std::string_view headers) const
{
    // With no token set, every request passes.
    if (token_.empty())
        return std::nullopt;
    const std::string refusal = Text(401, "Unauthorized", "a bearer token is required",
                                     "WWW-Authenticate: Bearer realm=\"tessival\"\r\n");
    std::string_view given;
    bool found = false;
    std::string_view rest = headers;
    // Splits the head on CRLF. A last line without CRLF is still checked.
    while (!rest.empty()) {
        const std::size_t next = rest.find("\r\n");
        const std::string_view header = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 2);
        const std::size_t colon = header.find(':');
        if (colon == std::string_view::npos || !HeaderIs(header.substr(0, colon), "Authorization"))
            continue;
        // Only the Bearer scheme is accepted. Shorter values and other schemes are refused at
        // once.
        const std::string_view value = TrimmedOf(header.substr(colon + 1), " \t");
        // A second Authorization header makes the request ambiguous: refused.
        if (found || value.size() < 7 || !HeaderIs(value.substr(0, 7), "Bearer "))
            return refusal;
        found = true;
        given = TrimmedOf(value.substr(7), " \t");
    }
    // A head with no Authorization header is refused like a wrong token.
    if (!found || !SameToken(given, token_))
        return refusal;
    return std::nullopt;
}

void AdminServer::Respond(AdminConnection& connection, std::string_view head)
{
    // A head that does not parse leaves the path empty. It still passes through the rate check
    // before it is refused with 400, so malformed requests count against the client.
    const std::optional<RequestLine> line = ReadRequestLine(head);
    const std::string_view target = line ? std::string_view(line->target) : std::string_view();
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    // The health page costs nothing and is what balancers and monitors poll: the rate spares it.
    std::uint32_t retryAfter = 1;
    // Take sets retryAfter when it refuses.
    if (path != "/health" && !rate_.Take(connection.Client(), EventLoop::Clock::now(), retryAfter))
        return connection.Answer(Text(429, "Too Many Requests", "too many requests",
                                      "Retry-After: " + std::to_string(retryAfter) + "\r\n"));
    if (!line)
        return connection.Answer(Text(400, "Bad Request", "not an HTTP request"));
    if (auto refusal = Unauthorized(line->headers))
        return connection.Answer(std::move(*refusal));
    if (line->method != "GET")
        return connection.Answer(Text(405, "Method Not Allowed", "only GET", "Allow: GET\r\n"));
    if (path == "/health") {
        const ServeCounts counts = server_.Counts();
        // A degraded server still answers 200, so it is not taken out of rotation while upstreams
        // are in use.
        if (counts.upstreams.inUse > 0 && server_.Degraded())
            return connection.Answer(Text(200, "OK", "degraded: the shared store is unreachable"));
        return connection.Answer(counts.upstreams.inUse > 0
                                     ? Text(200, "OK", "ok")
                                     : Text(503, "Service Unavailable", "no upstream in use"));
    }
    if (path == "/metrics")
        return connection.Answer(
            Reply(200, "OK", "text/plain; version=0.0.4; charset=utf-8",
                  MetricsText(server_.Counts(), server_.Latency(), server_.Pool()) +
                      server_.ScaleOutMetrics()));
    if (path == "/proxies") {
        AdminAnswer refusal;
        auto read = ReadProxiesQuery(query, refusal);
        if (!read)
            return connection.Answer(
                Reply(refusal.status, Reason(refusal.status), refusal.contentType, refusal.body));
        // An HTTP/1.0 client knows no chunks: its body ends with the connection.
        return StreamProxies(connection, std::move(*read), line->version != "HTTP/1.0");
    }
    if (path == "/proxy") {
        const AdminAnswer answer = ProxyPick(server_.Pool(), query);
        return connection.Answer(
            Reply(answer.status, Reason(answer.status), answer.contentType, answer.body));
    }
    connection.Answer(Text(404, "Not Found", "not found: /metrics, /proxies, /proxy, /health"));
}

void AdminServer::StreamProxies(AdminConnection& connection, ProxiesQuery query, bool chunked)
{
    // Drops snapshots no stream holds any more, so inUse_ counts only live copies, newest_
    // included.
    std::erase_if(inUse_, [](const auto& snapshot) { return snapshot.expired(); });
    const bool fresh = newest_ && EventLoop::Clock::now() - newest_->taken < kSnapshotFresh;
    // Reuses the newest snapshot if it is under two seconds old, or if kMaxSnapshots are alive.
    // For example, with two alive and the newest 30 seconds old, the client still gets that one.
    if (newest_ && (fresh || inUse_.size() >= kMaxSnapshots))
        return StartStream(connection.Id(), query, chunked);
    waiting_.push_back({connection.Id(), std::move(query), chunked});
    // A copy is already under way. This client is served when it finishes.
    if (copying_)
        return;
    newest_.reset(); // those streaming it keep it while they need it
    copying_ = std::make_unique<ProxySnapshotCopier>(server_.Pool());
    loop_.Wake();
}

void AdminServer::SnapshotTaken()
{
    newest_ = std::make_shared<const ProxySnapshot>(copying_->Take());
    copying_.reset();
    inUse_.push_back(newest_);
    // waiting_ is emptied before the streams start.
    for (const Waiting& waiting : std::exchange(waiting_, {}))
        StartStream(waiting.id, waiting.query, waiting.chunked);
}

void AdminServer::StartStream(std::uint64_t id, const ProxiesQuery& query, bool chunked)
{
    // The client may have ended while it waited for the copy.
    const auto found = connections_.find(id);
    if (found == connections_.end())
        return;
    found->second->Stream(
        std::make_shared<ProxiesBody>(newest_, query, SkippedNow(server_.Pool(), query.site)),
        chunked);
}

} // namespace tessival::serve
