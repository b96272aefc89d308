#include "serve/ServeServer.h"

#include "engine/OpenFiles.h"
#include "engine/TcpListen.h"
#include "serve/AdminServer.h"
#include "serve/ClientSession.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival::serve {

namespace {

// Clients over the limit that are being told so at once; beyond them a client is closed
// without a word, so a flood cannot make the refusals themselves a load.
constexpr std::size_t kMaxRefusing = 64;
// When the process is out of descriptors, accepting waits a little instead of spinning.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

} // namespace

ServeServer::ServeServer(UpstreamPool& pool, FrontCredentials credentials, ServeLimits limits)
    : pool_(pool)
    , credentials_(std::move(credentials))
    , limits_(limits)
    , pins_(limits.maxSessions, std::chrono::milliseconds(limits.sessionMs))
{
}

ServeServer::~ServeServer()
{
    admin_.reset();
    waiting_.clear();
    relaying_.clear();
    sessions_.clear();
    ended_.clear();
    loop_.Close(listenFd_);
}

bool ServeServer::Listen(std::string_view addressPort, std::string& error)
{
    if (!loop_.Valid()) {
        error = "no event loop";
        return false;
    }
    RaiseOpenFilesLimit();
    const TcpListener listener = ListenTcp(addressPort, 4096, error);
    if (listener.fd < 0)
        return false;
    listenFd_ = listener.fd;
    address_ = listener.address;
    port_ = listener.port;
    return loop_.Watch(listenFd_, EPOLLIN, *this);
}

void ServeServer::OnEvents(int, std::uint32_t)
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                loop_.Unwatch(listenFd_);
                acceptPause_.Set(loop_, EventLoop::Clock::now() + kAcceptPause);
            }
            return;
        }
        if (serving_ >= limits_.maxConnections && !waiting_.empty()) {
            ++rejected_;
            waiting_.front()->Evict();
        } else if (serving_ >= limits_.maxConnections && !relaying_.empty()) {
            relaying_.front()->Evict();
        }
        const bool refuse = serving_ >= limits_.maxConnections;
        if (refuse && refusing_ >= kMaxRefusing) {
            ++refused_;
            ::close(fd);
            continue;
        }
        // An answer's head and body may go out in separate writes; Nagle would hold the second
        // until the client's delayed acknowledgement, adding tens of milliseconds to a request
        // on a kept-alive connection.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto session = std::make_unique<ClientSession>(*this, fd, refuse);
        ++(refuse ? refusing_ : serving_);
        if (!refuse)
            ++open_;
        ClientSession* key = session.get();
        sessions_.emplace(key, std::move(session));
    }
}

void ServeServer::OnTimer()
{
    loop_.Watch(listenFd_, EPOLLIN, *this);
}

std::list<ClientSession*>::iterator ServeServer::StartWaiting(ClientSession& session)
{
    return waiting_.insert(waiting_.end(), &session);
}

void ServeServer::StopWaiting(std::list<ClientSession*>::iterator at)
{
    waiting_.erase(at);
}

std::list<ClientSession*>::iterator ServeServer::StartRelaying(ClientSession& session)
{
    return relaying_.insert(relaying_.end(), &session);
}

void ServeServer::Relayed(std::list<ClientSession*>::iterator at)
{
    relaying_.splice(relaying_.end(), relaying_, at);
}

void ServeServer::StopRelaying(std::list<ClientSession*>::iterator at)
{
    relaying_.erase(at);
}

void ServeServer::Ended(ClientSession& session)
{
    const auto found = sessions_.find(&session);
    if (found == sessions_.end())
        return;
    if (session.Refusing()) {
        --refusing_;
    } else {
        --serving_;
        --open_;
    }
    // Destroyed after the loop's round: it may still be on the stack.
    ended_.push_back(std::move(found->second));
    sessions_.erase(found);
}

bool ServeServer::ListenAdmin(std::string_view addressPort, std::string token, AdminLimits limits,
                              std::string& error)
{
    if (!loop_.Valid()) {
        error = "no event loop";
        return false;
    }
    auto admin = std::make_unique<AdminServer>(*this, std::move(token), limits);
    if (!admin->Listen(addressPort, error))
        return false;
    admin_ = std::move(admin);
    return true;
}

std::uint16_t ServeServer::AdminPort() const
{
    return admin_ ? admin_->Port() : 0;
}

// The front admits one user name, so its pins are that user's; an open front's are everyone's.
std::string ServeServer::SessionKey(const std::string& session) const
{
    return std::to_string(credentials_.user.size()) + ':' + credentials_.user + session;
}

std::optional<std::size_t> ServeServer::PinnedUpstream(const std::string& session)
{
    return pins_.Find(credentials_.user, session, EventLoop::Clock::now());
}

void ServeServer::Pin(const std::string& session, std::size_t upstream)
{
    pins_.Pin(credentials_.user, session, upstream, EventLoop::Clock::now());
}

void ServeServer::Unpin(const std::string& session)
{
    pins_.Unpin(credentials_.user, session);
}

void ServeServer::ObserveLatency(EventLoop::Clock::duration took)
{
    const double seconds = std::chrono::duration<double>(took).count();
    std::size_t bucket = 0;
    while (bucket < kLatencyBucketCount && seconds > kLatencyBuckets[bucket])
        ++bucket;
    ++latency_.buckets[bucket];
    ++latency_.count;
    latency_.sum += seconds;
}

void ServeServer::LogRefusal(const std::string& why)
{
    constexpr std::uint32_t kPerSecond = 10;
    if (!refusalLog_ || why.empty())
        return;
    const auto now = EventLoop::Clock::now();
    if (now - refusalLogSecond_ >= std::chrono::seconds(1)) {
        refusalLogSecond_ = now;
        refusalsLogged_ = 0;
    }
    if (refusalsLogged_++ < kPerSecond)
        refusalLog_(why);
}

void ServeServer::Serve(const std::atomic<bool>& stop)
{
    while (!stop.load()) {
        loop_.RunOnce(std::chrono::milliseconds(50));
        ended_.clear();
        pool_.Absorb();
        if (admin_)
            admin_->Sweep();
    }
    waiting_.clear();
    relaying_.clear();
    sessions_.clear();
    ended_.clear();
    serving_ = refusing_ = 0;
    open_ = 0;
}

ServeCounts ServeServer::Counts() const
{
    ServeCounts counts;
    counts.open = open_;
    counts.served = served_;
    counts.failed = failed_;
    counts.refused = refused_;
    counts.rejected = rejected_;
    counts.noMatch = noMatch_;
    counts.passedOver = passedOver_;
    counts.openTunnels = openTunnels_;
    counts.bytesToClient = bytesToClient_;
    counts.bytesToUpstream = bytesToUpstream_;
    counts.upstreams = pool_.Counts();
    return counts;
}

} // namespace tessival::serve
