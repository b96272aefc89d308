#include "serve/AdminServer.h"

#include "core/TextFormat.h"
#include "engine/TcpListen.h"
#include "serve/AdminPages.h"
#include "serve/FrontReader.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival::serve {

namespace {

// A whole answer may take this long to be taken by the client, however large it is.
constexpr auto kAnswerTime = std::chrono::seconds(30);

// The same time whatever matches, so a client cannot learn the token byte by byte.
bool SameToken(std::string_view given, std::string_view token)
{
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
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: " + std::string(contentType) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) +
           "Cache-Control: no-store\r\nConnection: close\r\n\r\n" + std::string(body);
}

std::string Text(int status, std::string_view reason, std::string_view text,
                 std::string_view extra = {})
{
    return Reply(status, reason, "text/plain; charset=utf-8", std::string(text) + "\n", extra);
}

const char* Reason(int status)
{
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

} // namespace

class AdminServer::Connection final : private LoopWatcher, private LoopTimer {
public:
    Connection(AdminServer& admin, int fd)
        : admin_(admin)
        , fd_(fd)
    {
        deadline_.Set(admin_.loop_, EventLoop::Clock::now() +
                                        std::chrono::milliseconds(admin_.limits_.requestTimeoutMs));
        if (!admin_.loop_.Watch(fd_, EPOLLIN, *this))
            End();
    }
    ~Connection() { admin_.loop_.Close(fd_); }

private:
    void OnEvents(int, std::uint32_t events) override
    {
        if (answering_) {
            if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
                Send();
            return;
        }
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got > 0) {
                in_.append(buffer, static_cast<std::size_t>(got));
                if (in_.size() > admin_.limits_.maxHeadBytes && in_.find("\r\n\r\n") == in_.npos)
                    return Answer(
                        Text(431, "Request Header Fields Too Large", "request head too large"));
                if (const std::size_t end = in_.find("\r\n\r\n"); end != std::string::npos) {
                    if (end + 4 > admin_.limits_.maxHeadBytes)
                        return Answer(
                            Text(431, "Request Header Fields Too Large", "request head too large"));
                    return Answer(admin_.Answer(std::string_view(in_).substr(0, end + 2)));
                }
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            return End();
        }
    }
    void OnTimer() override { End(); }

    void Answer(std::string reply)
    {
        answering_ = true;
        in_.clear();
        out_ = std::move(reply);
        deadline_.Set(admin_.loop_, EventLoop::Clock::now() + kAnswerTime);
        Send();
    }
    void Send()
    {
        while (sent_ < out_.size()) {
            const ssize_t n = ::send(fd_, out_.data() + sent_, out_.size() - sent_, MSG_NOSIGNAL);
            if (n > 0) {
                sent_ += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!admin_.loop_.Watch(fd_, EPOLLOUT, *this))
                    End();
                return;
            }
            return End();
        }
        ::shutdown(fd_, SHUT_WR);
        End();
    }
    void End()
    {
        if (ended_)
            return;
        ended_ = true;
        deadline_.Cancel();
        admin_.loop_.Close(fd_);
        admin_.Ended(*this);
    }

    AdminServer& admin_;
    int fd_;
    Deadline deadline_{*this};
    std::string in_;
    std::string out_;
    std::size_t sent_ = 0;
    bool answering_ = false;
    bool ended_ = false;
};

AdminServer::AdminServer(ServeServer& server, std::string token, AdminLimits limits)
    : server_(server)
    , loop_(server.loop_)
    , token_(std::move(token))
    , limits_(limits)
{
}

AdminServer::~AdminServer()
{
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
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Past the limit a client is closed at once: monitoring has no need of many.
        if (connections_.size() >= limits_.maxConnections) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>(*this, fd);
        Connection* key = connection.get();
        connections_.emplace(key, std::move(connection));
    }
}

void AdminServer::Sweep()
{
    ended_.clear();
}

void AdminServer::Ended(Connection& connection)
{
    const auto found = connections_.find(&connection);
    if (found == connections_.end())
        return;
    ended_.push_back(std::move(found->second));
    connections_.erase(found);
}

std::string AdminServer::Answer(std::string_view head)
{
    const std::optional<RequestLine> line = ReadRequestLine(head);
    if (!line)
        return Text(400, "Bad Request", "not an HTTP request");
    const std::string_view method = line->method;
    const std::string_view target = line->target;
    if (!token_.empty()) {
        std::string_view given;
        bool found = false;
        std::string_view rest = line->headers;
        while (!rest.empty()) {
            const std::size_t next = rest.find("\r\n");
            const std::string_view header = rest.substr(0, next);
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 2);
            const std::size_t colon = header.find(':');
            if (colon == std::string_view::npos ||
                !HeaderIs(header.substr(0, colon), "Authorization"))
                continue;
            const std::string_view value = TrimmedOf(header.substr(colon + 1), " \t");
            // A second Authorization header makes the request ambiguous: refused.
            if (found || value.size() < 7 || !HeaderIs(value.substr(0, 7), "Bearer "))
                return Text(401, "Unauthorized", "a bearer token is required",
                            "WWW-Authenticate: Bearer realm=\"tessival\"\r\n");
            found = true;
            given = TrimmedOf(value.substr(7), " \t");
        }
        if (!found || !SameToken(given, token_))
            return Text(401, "Unauthorized", "a bearer token is required",
                        "WWW-Authenticate: Bearer realm=\"tessival\"\r\n");
    }
    if (method != "GET")
        return Text(405, "Method Not Allowed", "only GET", "Allow: GET\r\n");
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    if (path == "/health") {
        const ServeCounts counts = server_.Counts();
        if (counts.upstreams.inUse > 0 && server_.Degraded())
            return Text(200, "OK", "degraded: the shared store is unreachable");
        return counts.upstreams.inUse > 0 ? Text(200, "OK", "ok")
                                          : Text(503, "Service Unavailable", "no upstream in use");
    }
    if (path == "/metrics")
        return Reply(200, "OK", "text/plain; version=0.0.4; charset=utf-8",
                     MetricsText(server_.Counts(), server_.Latency(), server_.Pool()) +
                         server_.ScaleOutMetrics());
    if (path == "/proxies" || path == "/proxy") {
        const AdminAnswer answer = path == "/proxies" ? ProxiesPage(server_.Pool(), query)
                                                      : ProxyPick(server_.Pool(), query);
        return Reply(answer.status, Reason(answer.status), answer.contentType, answer.body);
    }
    return Text(404, "Not Found", "not found: /metrics, /proxies, /proxy, /health");
}

} // namespace tessival::serve
