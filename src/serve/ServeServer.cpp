/*
 * Accepts clients on one event loop, owns each ClientSession until it ends, and is the hub
 * sessions call back into. That covers the waiting and relaying lists, session pins, per-user
 * limits, the optional shared store and the counters. sessions_ owns the sessions. waiting_ and
 * relaying_ hold plain pointers, oldest first, which the connection limit evicts from. An ended
 * session moves to ended_ and is destroyed after the loop's round in Serve, which runs until
 * `stop` is set.
 */
#include "serve/ServeServer.h"

#include "engine/OpenFiles.h"
#include "engine/TcpListen.h"
#include "serve/AdminServer.h"
#include "serve/ClientSession.h"
#include "serve/ClusterLink.h"
#include "serve/ScaleOutMetrics.h"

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
    // The cluster link and admin server hold references to this server or its members, so they go
    // first. The lists hold only pointers and are cleared before the sessions they point at.
    cluster_.reset();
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
    // Accepts until the queue is empty, since one readiness event may stand for many clients;
    // EAGAIN leaves through the return below.
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // When out of descriptors or memory, the listener is unwatched and the timer rewatches
            // it after kAcceptPause; otherwise the still-readable listener would wake the loop
            // again at once.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                loop_.Unwatch(listenFd_);
                acceptPause_.Set(loop_, EventLoop::Clock::now() + kAcceptPause);
            }
            return;
        }
        // At the limit, room is made from the oldest waiting session (counted as rejected), or
        // else from the least recently relayed one. If serving is still at the limit after that,
        // the new client is refused.
        if (serving_ >= limits_.maxConnections && !waiting_.empty()) {
            ++rejected_;
            waiting_.front()->Evict();
        } else if (serving_ >= limits_.maxConnections && !relaying_.empty()) {
            relaying_.front()->Evict();
        }
        const bool refuse = serving_ >= limits_.maxConnections;
        // A refused client still gets a session that tells it so, up to kMaxRefusing at once; past
        // that it is closed and counted.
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
        // Refusing sessions are counted apart, and open_ counts only serving ones, so a refusal
        // never takes a connection slot.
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

// The session keeps the returned iterator; list iterators stay valid as others come and go, so
// removal needs no search.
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
    // The splice keeps the session's iterator valid, and the front stays the session that relayed
    // longest ago.
    relaying_.splice(relaying_.end(), relaying_, at);
}

void ServeServer::StopRelaying(std::list<ClientSession*>::iterator at)
{
    relaying_.erase(at);
}

void ServeServer::Ended(ClientSession& session)
{
    const auto found = sessions_.find(&session);
    // A session not in the map, such as one already ended, leaves every count unchanged.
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

// A users-file user's pins are that user's; without a users file the front admits one user
// name, so its pins are that user's, and an open front's are everyone's.
const std::string& ServeServer::PinUser(const FrontRequest& request) const
{
    return request.user ? request.user->name : credentials_.user;
}

// The user name is length-prefixed so the boundary stays clear: user "ab" with words "c" gives
// "2:abc", while user "a" with words "bc" gives "1:abc".
std::string ServeServer::SessionKey(const FrontRequest& request) const
{
    const std::string& user = PinUser(request);
    return std::to_string(user.size()) + ':' + user + request.wordsText;
}

std::optional<std::size_t> ServeServer::PinnedUpstream(const FrontRequest& request)
{
    return pins_.Find(PinUser(request), request.wordsText, EventLoop::Clock::now());
}

void ServeServer::Pin(const FrontRequest& request, std::size_t upstream)
{
    pins_.Pin(PinUser(request), request.wordsText, upstream, EventLoop::Clock::now());
}

void ServeServer::Unpin(const FrontRequest& request)
{
    pins_.Unpin(PinUser(request), request.wordsText);
}

void ServeServer::AdmitRequest(const FrontUser& user, std::function<void(const LimitVerdict&)> done)
{
    const auto now = UserCounters::WallClock::now();
    // Without a shared store, only local counts decide. With one, the store is asked for this
    // minute's count only when there is a per-minute limit. `user` is captured by reference and
    // must outlive that reply.
    if (!cluster_)
        return done(users_.Request(user, now));
    const auto monthBytes = cluster_->MonthBytes(user.name);
    if (!user.limits.requestsPerMinute)
        return done(users_.Request(user, now, {std::nullopt, monthBytes}));
    cluster_->CountRequest(user.name, MinuteOf(now),
                           [this, &user, now, monthBytes,
                            done = std::move(done)](std::optional<std::uint64_t> minuteRequests) {
                               done(users_.Request(user, now, {minuteRequests, monthBytes}));
                           });
}

void ServeServer::MoveSession(const FrontRequest& request, std::size_t upstream)
{
    Pin(request, upstream);
    // The pin is made locally, then published with the upstream's address, port and type text and
    // the session length.
    if (cluster_)
        cluster_->SessionMoved(SessionKey(request), AddressPortTypeText(pool_.Entry(upstream)),
                               limits_.sessionMs);
}

void ServeServer::FindSharedPin(const FrontRequest& request, std::function<void()> done)
{
    if (!cluster_ || request.words.session.empty())
        return done();
    cluster_->FindSession(SessionKey(request),
                          [this, user = PinUser(request), session = request.wordsText,
                           done = std::move(done)](std::optional<std::string> upstream) {
                              // The pool is scanned for the entry whose text matches the reply,
                              // and the session is pinned there. If the reply is absent or
                              // unmatched, no pin is made, and `done` runs either way. User and
                              // words are copied, so the request need not outlive the reply.
                              for (std::size_t i = 0; upstream && i < pool_.Size(); ++i) {
                                  if (AddressPortTypeText(pool_.Entry(i)) == *upstream) {
                                      pins_.Pin(user, session, i, EventLoop::Clock::now());
                                      break;
                                  }
                              }
                              done();
                          });
}

void ServeServer::UseCluster(const ClusterUrl& url)
{
    cluster_ = std::make_unique<ClusterLink>(
        loop_, url, pool_, users_,
        [this] {
            return InstanceTotals{served_, failed_, limited_, open_};
        },
        [this](const std::string& notice) {
            if (noticeLog_)
                noticeLog_(notice);
        });
}

bool ServeServer::Degraded() const
{
    return cluster_ && cluster_->Degraded();
}

std::string ServeServer::ScaleOutMetrics() const
{
    // Per-user series appear only with a users file, and cluster series only with a shared store.
    std::string text = credentials_.users ? UserMetricsText(users_, limited_) : std::string();
    if (cluster_)
        text += ClusterMetricsText(cluster_->Totals(), cluster_->Degraded());
    return text;
}

void ServeServer::ObserveLatency(EventLoop::Clock::duration took)
{
    const double seconds = std::chrono::duration<double>(took).count();
    std::size_t bucket = 0;
    // A duration goes to the first bound it does not exceed; past every bound it goes to slot
    // kLatencyBucketCount, so buckets has one slot more than the bounds. Were the bounds 0.1 and
    // 0.5, 0.3 s would land in slot 1 and 2 s in slot 2.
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
    // A new window starts when a second or more has passed since the last one began; within a
    // window, at most kPerSecond reasons are logged.
    if (now - refusalLogSecond_ >= std::chrono::seconds(1)) {
        refusalLogSecond_ = now;
        refusalsLogged_ = 0;
    }
    if (refusalsLogged_++ < kPerSecond)
        refusalLog_(why);
}

void ServeServer::Serve(const std::atomic<bool>& stop)
{
    if (cluster_)
        cluster_->Start();
    while (!stop.load()) {
        loop_.RunOnce(std::chrono::milliseconds(50));
        // Sessions that ended during the round are destroyed here, when none of their callbacks is
        // on the stack.
        ended_.clear();
        pool_.Absorb();
        if (admin_)
            admin_->Sweep();
    }
    waiting_.clear();
    relaying_.clear();
    sessions_.clear();
    ended_.clear();
    // Totals such as served_ and failed_ are kept across a stop; only the counts of open
    // connections return to zero.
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
    counts.limited = limited_;
    counts.openTunnels = openTunnels_;
    counts.bytesToClient = bytesToClient_;
    counts.bytesToUpstream = bytesToUpstream_;
    counts.upstreams = pool_.Counts();
    return counts;
}

} // namespace tessival::serve
