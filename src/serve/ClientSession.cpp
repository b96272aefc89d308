/*
 * Drives one client connection through its phases: it reads a proxy request (HTTP or SOCKS5) with
 * FrontReader, admits it against user limits when needed, picks an upstream from the pool,
 * connects without blocking, runs the upstream handshake, then relays. A tunnel is relayed byte
 * for byte both ways. A forwarded request has its body framed by RequestBody and its answer parsed
 * by AnswerReader, so a kept connection returns to the request phase for its next request. Failed
 * attempts move on to other upstreams within the attempt limit. Each event ends in Rearm, which
 * derives the epoll interest from the phase and the pending buffers.
 */
#include "serve/ClientSession.h"

#include "core/TextFormat.h"
#include "engine/TcpDial.h"
#include "serve/Rendezvous.h"
#include "serve/ServeServer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace tessival::serve {

namespace {

// Largest single read; a relay reads again only once the previous read has been sent, see
// RelayFrom.
constexpr std::size_t kChunk = 16 * 1024;
// Time a closing session gets to deliver its last reply before End.
constexpr auto kClosingGrace = std::chrono::seconds(5);

// One read's worth of relayed bytes at a time; kept only when the receiver cannot take them.
thread_local std::array<char, kChunk> scratch;

enum class ReadResult { Data, Nothing, Eof, Error };

// Reads at most min(limit, 16 KiB) into the shared scratch buffer, retrying on EINTR; the bytes
// stay valid only until the next read on this thread, so each caller copies or forwards them
// before reading again.
ReadResult ReadSome(int fd, std::size_t limit, std::size_t& got)
{
    for (;;) {
        const ssize_t n = ::recv(fd, scratch.data(), std::min(limit, scratch.size()), 0);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return ReadResult::Data;
        }
        if (n == 0)
            return ReadResult::Eof;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? ReadResult::Nothing : ReadResult::Error;
    }
}

std::chrono::milliseconds Ms(std::uint32_t ms)
{
    return std::chrono::milliseconds(ms);
}

} // namespace

// A session over the connection limit still reads its request so it can be answered, but gets at
// most 2 s for it (a 30000 ms limit becomes 2000, a 1500 ms one stays), and it is never counted as
// waiting.
ClientSession::ClientSession(ServeServer& server, int clientFd, bool refuse)
    : server_(server)
    , loop_(server.loop_)
    , clientFd_(clientFd)
    , refuse_(refuse)
    , reader_(std::make_unique<FrontReader>(server.limits_.maxHeadBytes, server.credentials_))
{
    const auto timeout = refuse ? std::min<std::uint32_t>(server.limits_.requestTimeoutMs, 2000)
                                : server.limits_.requestTimeoutMs;
    deadline_.Set(loop_, EventLoop::Clock::now() + Ms(timeout));
    if (!refuse)
        waiting_ = server.StartWaiting(*this);
    Rearm();
}

// The exchange clears waiting_, so the server hears StopWaiting once, whichever path leaves the
// request phase first.
void ClientSession::LeaveRequestPhase()
{
    if (waiting_)
        server_.StopWaiting(*std::exchange(waiting_, std::nullopt));
}

ClientSession::~ClientSession()
{
    loop_.Close(clientFd_);
    loop_.Close(upstreamFd_);
}

// Runs once. It gives back everything counted against the server (user connection, open tunnel,
// relay entry, timer, descriptors) before calling server_.Ended, which comes last.
void ClientSession::End()
{
    if (phase_ == Phase::Ended)
        return;
    phase_ = Phase::Ended;
    LeaveRequestPhase();
    if (user_)
        server_.users_.CloseConnection(user_->name);
    if (std::exchange(tunnelOpen_, false))
        --server_.openTunnels_;
    if (relaying_)
        server_.StopRelaying(*std::exchange(relaying_, std::nullopt));
    deadline_.Cancel();
    loop_.Close(clientFd_);
    loop_.Close(upstreamFd_);
    server_.Ended(*this);
}

// Hang-ups are remembered, since epoll reports them whatever the mask; Rearm then stops watching a
// hung-up descriptor that has nothing left to wait for.
void ClientSession::OnEvents(int fd, std::uint32_t events)
{
    const bool hup = (events & (EPOLLHUP | EPOLLERR)) != 0;
    if (fd == clientFd_) {
        clientHup_ = clientHup_ || hup;
        OnClient(events);
    } else if (fd == upstreamFd_) {
        upstreamHup_ = upstreamHup_ || hup;
        OnUpstream(events);
    }
    if (phase_ != Phase::Ended)
        Rearm();
}

void ClientSession::OnTimer()
{
    // Each phase sets its own deadline, so what the timer means depends on the phase it fires in.
    switch (phase_) {
    case Phase::Request:
        // A silent or slow client: no answer is owed to what never became a request. A kept
        // connection that stays idle after its answers simply ends.
        if (answered_ == 0 || !fromClient_.empty())
            ++server_.rejected_;
        End();
        return;
    // A connect that outlasts connectTimeoutMs is charged to the upstream, and AttemptFailed moves
    // on to the next one.
    case Phase::Connecting:
        AttemptFailed(AttemptFailure::Broken, "timed out connecting");
        break;
    case Phase::Handshake:
        // When OpenWhenSlow says so, the way counts as open. Otherwise a request still unsent
        // means the upstream stopped reading, and a plain silence is weighed by what the handshake
        // was waiting for.
        if (handshake_->OpenWhenSlow())
            Opened();
        else if (!toUpstream_.empty())
            AttemptFailed(AttemptFailure::Broken, "does not take the tunnel request");
        else if (const auto failure = handshake_->SilenceFailure();
                 failure == AttemptFailure::Unanswered)
            AttemptFailed(failure, "no answer in time to the tunnel request (the target may "
                                   "not answer)");
        else
            AttemptFailed(failure, "timed out waiting for the tunnel");
        break;
    case Phase::Relay: {
        // The deadline is moved only here, not on every read: a busy tunnel costs no timer work.
        const auto idleUntil = lastRelayed_ + Ms(server_.limits_.idleTimeoutMs);
        // Activity since the last check moves the deadline instead: with a 60 s limit and the last
        // byte at 45 s, a deadline firing at 60 s is moved to 105 s.
        if (EventLoop::Clock::now() < idleUntil)
            return deadline_.Set(loop_, idleUntil);
        End();
        return;
    }
    // An admission callback that never came, or a closing reply that never drained, ends the
    // session with no further output.
    case Phase::Admitting:
    case Phase::Closing:
    case Phase::Ended:
        End();
        return;
    }
    // AttemptFailed may already have ended the session through GiveUp, so Rearm runs only on a
    // live one.
    if (phase_ != Phase::Ended)
        Rearm();
}

void ClientSession::Touch()
{
    lastRelayed_ = EventLoop::Clock::now();
    if (relaying_)
        server_.Relayed(*relaying_);
}

void ClientSession::OnClient(std::uint32_t events)
{
    // Pending output goes first on writability, and also on an error or hang-up, so that the
    // failed send ends the session.
    if (!toClient_.empty() && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        if (!Flush(clientFd_, toClient_))
            return End();
    }
    switch (phase_) {
    case Phase::Request:
        if (events & (EPOLLIN | EPOLLERR | EPOLLHUP))
            ReadRequest();
        return;
    // Once the last reply is drained, closing is done.
    case Phase::Closing:
        if (toClient_.empty())
            End();
        return;
    case Phase::Relay:
        if (events & (EPOLLIN | EPOLLERR | EPOLLHUP))
            RelayFrom(clientFd_, upstreamFd_, toUpstream_, clientEof_);
        if (phase_ == Phase::Relay)
            FinishHalfCloses();
        return;
    case Phase::Admitting:
    case Phase::Connecting:
    case Phase::Handshake:
        // The client is not read while its way is being opened; a client that left is seen
        // when the relay begins.
        return;
    case Phase::Ended:
        return;
    }
}

void ClientSession::ReadRequest()
{
    std::size_t got = 0;
    // The reader never needs more than the head limit and one chunk to decide.
    switch (ReadSome(clientFd_, kChunk, got)) {
    case ReadResult::Nothing:
        return;
    case ReadResult::Eof:
    case ReadResult::Error:
        // A client that leaves before a complete request, or part way into a next one, counts as
        // rejected; one that leaves cleanly between requests does not.
        if (answered_ == 0 || !fromClient_.empty())
            ++server_.rejected_;
        return End();
    case ReadResult::Data:
        break;
    }
    fromClient_.append(scratch.data(), got);
    TakeRequest();
}

void ClientSession::TakeRequest()
{
    // FrontReader may write a reply at any step, so the reply is queued before the step is looked
    // at; on Close it is the last thing the client hears.
    std::string reply;
    const FrontReader::Step step = reader_->Feed(fromClient_, reply);
    toClient_ += reply;
    switch (step) {
    case FrontReader::Step::NeedMore:
        if (!toClient_.empty() && !Flush(clientFd_, toClient_))
            End();
        return;
    case FrontReader::Step::Close:
        server_.LogRefusal(reader_->Why());
        AnswerAndClose({}, true);
        return;
    case FrontReader::Step::Ready:
        break;
    }
    // A session opened over the connection limit answers only once the request is complete: a
    // SOCKS5 general failure or an HTTP 503.
    if (refuse_) {
        ++server_.refused_;
        AnswerAndClose(
            reader_->Protocol() == FrontProtocol::Socks5
                ? Socks5Reply(0x01)
                : HttpReply(503, "Service Unavailable", "too many connections; try again later"),
            false);
        return;
    }
    // With no user to admit and no cluster to ask, the admission step is skipped.
    if (!reader_->Request().user && !server_.cluster_)
        return StartAttempt();
    Prepare();
}

void ClientSession::Prepare()
{
    LeaveRequestPhase();
    phase_ = Phase::Admitting;
    // FindSharedPin may answer later; the weak pointer and the phase check drop the callback if
    // the session ended or moved on in the meantime.
    server_.FindSharedPin(reader_->Request(), [this, alive = std::weak_ptr<char>(alive_)] {
        if (alive.expired() || phase_ != Phase::Admitting)
            return;
        if (const FrontUser* user = reader_->Request().user)
            Admit(*user);
        else
            StartAttempt();
        if (phase_ != Phase::Ended)
            Rearm();
    });
}

void ClientSession::Admit(const FrontUser& user)
{
    // The per-user connection slot is taken once per client connection: later requests on a kept
    // connection pass only the per-request check, and End gives the slot back.
    if (!user_) {
        const LimitVerdict opened = server_.users_.OpenConnection(user);
        if (!opened.admitted)
            return Limited(user, opened);
        user_ = &user;
    }
    server_.AdmitRequest(
        user, [this, &user, alive = std::weak_ptr<char>(alive_)](const LimitVerdict& verdict) {
            if (alive.expired() || phase_ != Phase::Admitting)
                return;
            if (!verdict.admitted)
                Limited(user, verdict);
            else
                StartAttempt();
            if (phase_ != Phase::Ended)
                Rearm();
        });
}

void ClientSession::CountUserBytes(std::size_t bytes)
{
    if (user_)
        server_.users_.AddBytes(user_->name, bytes, UserCounters::WallClock::now());
}

// HTTP clients get a 429 carrying the verdict's retry time; SOCKS5 clients get a general failure.
void ClientSession::Limited(const FrontUser& user, const LimitVerdict& verdict)
{
    ++server_.limited_;
    server_.LogRefusal("user " + user.name + " is " + verdict.why);
    if (reader_->Protocol() == FrontProtocol::Socks5)
        return AnswerAndClose(Socks5Reply(0x01), false);
    AnswerAndClose(HttpTooManyRequests(verdict.retryAfter, "user " + user.name + " is " +
                                                               verdict.why + "; try again later"),
                   false);
}

// A session pin comes first, then the upstream this connection already used, for forwarded
// requests only. Each is taken only while Usable, so one already tried for this request or set
// aside falls through to the pool.
std::optional<std::size_t> ClientSession::PinnedUpstream() const
{
    const FrontRequest& request = reader_->Request();
    if (!request.words.session.empty()) {
        if (const auto pinned = server_.PinnedUpstream(request); pinned && Usable(*pinned))
            return pinned;
    }
    if (!request.tunnel && connectionUpstream_ && Usable(*connectionUpstream_))
        return connectionUpstream_;
    return std::nullopt;
}

std::optional<std::size_t> ClientSession::SessionChoice() const
{
    const UpstreamPool& pool = server_.pool_;
    return RendezvousPick(
        server_.SessionKey(reader_->Request()), pool.Size(),
        [&pool](std::size_t i) -> const ProxyServer& { return pool.Entry(i); },
        [this](std::size_t i) { return Usable(i); });
}

// Usable means in range, not set aside, not skipped for this site, not yet tried for this request,
// and matching the request's words.
bool ClientSession::Usable(std::size_t index) const
{
    const UpstreamPool& pool = server_.pool_;
    return index < pool.Size() && !pool.SetAside(index) && !pool.SkippedFor(index, site_) &&
           std::find(tried_.begin(), tried_.end(), index) == tried_.end() &&
           pool.Matches(index, reader_->Request().words);
}

void ClientSession::StartAttempt()
{
    LeaveRequestPhase();
    UpstreamPool& pool = server_.pool_;
    const FrontRequest& request = reader_->Request();
    // The first attempt of a request resets the per-request target state; retries keep it, so
    // target failures add up across upstreams.
    if (tried_.empty()) {
        site_ = AsciiLower(request.target.host);
        targetFailures_ = 0;
        suspects_.clear();
    }
    if (tried_.empty() && request.words.Filters() && !pool.AnyLeft({}, &request.words)) {
        ++server_.noMatch_;
        return GiveUp(502, "no upstream matches");
    }
    std::optional<std::size_t> next;
    // Past the attempt limit no upstream is chosen: with attempts at 3 and three already tried,
    // `next` stays empty and the request is answered below.
    if (tried_.size() < server_.limits_.attempts) {
        next = PinnedUpstream();
        if (!next && !request.words.session.empty())
            next = SessionChoice();
        // Once the target failed through one upstream, those skipped for it are not tried.
        if (!next)
            next = pool.Pick(tried_, &request.words, site_, targetFailures_ == 0);
    }
    // The order matters: once the target has failed through some upstream, the client hears that
    // the target is unreachable rather than that the proxies failed.
    if (!next && targetFailures_ > 0)
        return TargetUnreachable();
    if (!next && tried_.empty())
        return GiveUp(503, "no upstream proxy available");
    if (!next)
        return GiveUp(502, "no upstream proxy could open the way");
    // A session is pinned on its first attempt and moved on a retry, so the pin follows the
    // upstream now in use.
    if (!request.words.session.empty() && tried_.empty())
        server_.Pin(request, *next);
    else if (!request.words.session.empty())
        server_.MoveSession(request, *next);
    // Without per-request rotation, later forwarded requests on this client connection start from
    // the same upstream.
    if (!server_.limits_.rotatePerRequest && !request.tunnel)
        connectionUpstream_ = *next;
    upstream_ = *next;
    tried_.push_back(*next);
    ++pool.Stats(*next).attempts;
    attemptStart_ = EventLoop::Clock::now();
    const ProxyServer& entry = pool.Entry(*next);
    handshake_ = std::make_unique<UpstreamHandshake>(pool.Kind(*next), entry, request);
    fromUpstream_.clear();
    toUpstream_.clear();
    upstreamFd_ = OpenTcpSocket();
    if (upstreamFd_ < 0) {
        // Out of descriptors is this process's shortage, not the upstream's fault.
        upstream_.reset();
        tried_.pop_back();
        return GiveUp(503, "too many connections open here; try again later");
    }
    const int on = 1;
    ::setsockopt(upstreamFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const int started = StartConnect(upstreamFd_, entry.address, entry.port);
    // An exhausted local port range is handled the same way: the attempt is undone and nothing is
    // charged to the pool.
    if (started == EADDRNOTAVAIL || started == ENOBUFS) {
        loop_.Close(upstreamFd_);
        upstream_.reset();
        tried_.pop_back();
        return GiveUp(503, "no local port left for the upstream; try again later");
    }
    // Any other immediate connect error is charged to this upstream, and the next one is tried.
    if (started != 0 && started != EINPROGRESS)
        return AttemptFailed(AttemptFailure::Broken,
                             started == ECONNREFUSED ? "refused" : "cannot connect");
    phase_ = Phase::Connecting;
    deadline_.Set(loop_, EventLoop::Clock::now() + Ms(server_.limits_.connectTimeoutMs));
    // A connect that completed at once goes straight on to the handshake step.
    if (started == 0)
        OnUpstream(EPOLLOUT);
}

// Counted as failed. SOCKS5 clients get a general failure; HTTP clients get a 503, or else a 502
// with `why` as its text.
void ClientSession::GiveUp(int status, const char* why)
{
    ++server_.failed_;
    if (reader_->Protocol() == FrontProtocol::Socks5)
        AnswerAndClose(Socks5Reply(0x01), false);
    else
        AnswerAndClose(
            HttpReply(status, status == 503 ? "Service Unavailable" : "Bad Gateway", why), false);
}

// After a timeout, SOCKS5 hears host unreachable and HTTP hears 504; otherwise they hear
// connection refused and 502. The count is at least 1: three skipped upstreams give "through 3
// upstreams", none gives "through 1 upstream".
void ClientSession::TargetUnreachable()
{
    ++server_.failed_;
    const UpstreamPool& pool = server_.pool_;
    const bool timedOut = pool.SiteTimedOut(site_);
    const std::size_t through = std::max<std::size_t>(pool.SkippedCount(site_), 1);
    if (reader_->Protocol() == FrontProtocol::Socks5)
        return AnswerAndClose(Socks5Reply(timedOut ? 0x04 : 0x05), false);
    const std::string text = std::string(timedOut ? "the target did not answer in time"
                                                  : "the target could not be "
                                                    "reached") +
                             " through " + std::to_string(through) + " upstream" +
                             (through == 1 ? "" : "s");
    AnswerAndClose(timedOut ? HttpReply(504, "Gateway Timeout", text)
                            : HttpReply(502, "Bad Gateway", text),
                   false);
}

// Refusals and silences count against this upstream for this site; other failures count against
// the upstream alone. Either way the next attempt follows.
void ClientSession::AttemptFailed(AttemptFailure failure, const std::string& why)
{
    if (failure == AttemptFailure::Refused || failure == AttemptFailure::Unanswered)
        return TargetFailedThrough(failure, why, failure == AttemptFailure::Refused);
    if (upstream_)
        server_.pool_.Failed(*upstream_, failure, why);
    upstream_.reset();
    DropUpstream();
    StartAttempt();
}

// Upstreams that refused are kept as suspects, and ReachedTarget reports them only when another
// upstream reaches the target, which shows it was reachable. With tryNext false, the client is
// answered at once.
void ClientSession::TargetFailedThrough(AttemptFailure failure, const std::string& why,
                                        bool suspect, bool tryNext)
{
    ++targetFailures_;
    if (upstream_) {
        server_.pool_.Failed(*upstream_, failure, why, site_);
        if (suspect)
            suspects_.push_back(*upstream_);
    }
    upstream_.reset();
    DropUpstream();
    if (!tryNext)
        return TargetUnreachable();
    StartAttempt();
}

// Needs upstream_ set.
void ClientSession::ReachedTarget()
{
    server_.pool_.Succeeded(*upstream_, site_);
    for (const std::size_t suspect : std::exchange(suspects_, {}))
        server_.pool_.Suspect(suspect);
}

// Clears all state of the current upstream so the next attempt starts fresh; upstream_ itself is
// left to the callers, and the client-side state is kept.
void ClientSession::DropUpstream()
{
    loop_.Close(upstreamFd_);
    upstreamHup_ = false;
    upstreamEof_ = false;
    upstreamShut_ = false;
    handshake_.reset();
    answer_.reset();
    answerHead_.clear();
    answerHeadDone_ = false;
    body_.reset();
    toUpstream_.clear();
    fromUpstream_.clear();
    if (relaying_)
        server_.StopRelaying(*std::exchange(relaying_, std::nullopt));
}

void ClientSession::OnUpstream(std::uint32_t events)
{
    if (phase_ == Phase::Connecting) {
        const int result = FinishConnect(upstreamFd_);
        if (result == EINPROGRESS)
            return;
        if (result != 0)
            return AttemptFailed(AttemptFailure::Broken,
                                 result == ECONNREFUSED ? "refused" : "cannot connect");
        // The handshake is stepped with no input so it can send its first bytes before the
        // upstream says anything.
        phase_ = Phase::Handshake;
        deadline_.Set(loop_, EventLoop::Clock::now() + Ms(server_.limits_.handshakeTimeoutMs));
        std::string none;
        StepHandshake(none);
        return;
    }
    if (phase_ == Phase::Handshake) {
        if (!toUpstream_.empty() && (events & EPOLLOUT) && !Flush(upstreamFd_, toUpstream_))
            return AttemptFailed(AttemptFailure::Broken, "connection lost");
        if (!(events & (EPOLLIN | EPOLLERR | EPOLLHUP)))
            return;
        std::size_t got = 0;
        switch (ReadSome(upstreamFd_, kChunk, got)) {
        case ReadResult::Nothing:
            return;
        case ReadResult::Eof:
        case ReadResult::Error:
            // A tunnel closed once it was asked for: the upstream may have failed to reach
            // the target. An HTTP proxy that drops a forwarded request unanswered, or closes
            // before it was asked, failed on its own.
            return AttemptFailed(handshake_->SilenceFailure() == AttemptFailure::Unanswered &&
                                         !handshake_->ReadsForwardedAnswer()
                                     ? AttemptFailure::Refused
                                     : AttemptFailure::Broken,
                                 "closed during the tunnel request");
        case ReadResult::Data:
            break;
        }
        fromUpstream_.append(scratch.data(), got);
        StepHandshake(fromUpstream_);
        return;
    }
    if (phase_ != Phase::Relay)
        return;
    // In the relay, pending output is sent first and then one read is made; a failed send ends the
    // session.
    if (!toUpstream_.empty() && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) &&
        !Flush(upstreamFd_, toUpstream_))
        return End();
    if (events & (EPOLLIN | EPOLLERR | EPOLLHUP))
        RelayFrom(upstreamFd_, clientFd_, toClient_, upstreamEof_);
    // The upstream closed during a forwarded answer, and AnswerCut decides whether that answer was
    // complete or cut short.
    if (phase_ == Phase::Relay && answer_ && upstreamEof_)
        return AnswerCut();
    if (phase_ == Phase::Relay)
        FinishHalfCloses();
}

void ClientSession::StepHandshake(std::string& in)
{
    // Whatever the handshake wrote is queued and flushed even while the handshake is not open yet.
    const auto step = handshake_->Feed(in);
    toUpstream_ += std::exchange(handshake_->Output(), {});
    if (step == UpstreamHandshake::Step::Failed) {
        // A forwarded request answered with a password demand is weighed by the pool itself;
        // clearing upstream_ keeps AttemptFailed from charging it a second time.
        if (handshake_->Failure() == AttemptFailure::NeedPassword &&
            handshake_->ReadsForwardedAnswer()) {
            server_.pool_.ForwardWantsPassword(*upstream_, handshake_->Why());
            upstream_.reset(); // the pool has weighed it already
        }
        return AttemptFailed(handshake_->Failure(), handshake_->Why());
    }
    if (!Flush(upstreamFd_, toUpstream_))
        return AttemptFailed(AttemptFailure::Broken, "connection lost");
    if (step == UpstreamHandshake::Step::Open)
        Opened();
}

void ClientSession::Opened()
{
    // The session is registered as relaying and given the idle deadline before anything is sent.
    phase_ = Phase::Relay;
    relaying_ = server_.StartRelaying(*this);
    lastRelayed_ = EventLoop::Clock::now();
    deadline_.Set(loop_, lastRelayed_ + Ms(server_.limits_.idleTimeoutMs));
    const FrontRequest& request = reader_->Request();
    std::string answer = std::exchange(fromUpstream_, {});
    handshake_.reset();
    // A tunnel counts as served once it opens; bytes either side had already sent are passed on
    // after the success reply.
    if (request.tunnel) {
        ReachedTarget();
        ++server_.served_;
        server_.ObserveLatency(lastRelayed_ - attemptStart_);
        tunnelOpen_ = true;
        ++server_.openTunnels_;
        toClient_ += request.protocol == FrontProtocol::Socks5 ? Socks5Reply(0x00)
                                                               : std::string(kTunnelEstablished);
        // What the client sent after its request, and what the upstream sent after its answer.
        toUpstream_ += std::exchange(fromClient_, {});
        toClient_ += answer;
    } else {
        // The body goes on; what the client sent past it is its next request.
        body_ = request.forward.Body();
        // Body bytes already read go upstream; the rest stays in fromClient_ as the next request.
        const std::size_t bodyBytes = body_->Take(fromClient_);
        toUpstream_.append(fromClient_, 0, bodyBytes);
        fromClient_.erase(0, bodyBytes);
        // When the request was HEAD, the answer is read with no body.
        answer_.emplace(request.forward.method == "HEAD", server_.limits_.maxHeadBytes);
        if (!answer.empty()) {
            OnAnswer(answer);
            // OnAnswer may have closed the session or moved on to another attempt.
            if (phase_ != Phase::Relay)
                return;
        }
    }
    if (!Flush(upstreamFd_, toUpstream_) || !Flush(clientFd_, toClient_))
        return End();
    fromUpstream_.shrink_to_fit();
}

// Only an idempotent request with no body may go to another upstream: body bytes are forwarded as
// they arrive and are not kept, so they could not be sent again.
bool ClientSession::Repeatable() const
{
    const ForwardRequest& forward = reader_->Request().forward;
    const bool idempotent =
        forward.method == "GET" || forward.method == "HEAD" || forward.method == "OPTIONS";
    return idempotent && !forward.chunked && forward.contentLength == 0;
}

void ClientSession::OnAnswer(std::string_view data)
{
    if (answerHeadDone_)
        return OnAnswerBody(data);
    // Head bytes collect until a final head is complete, and each 1xx head is forwarded as soon as
    // it is cut out.
    answerHead_.append(data);
    for (;;) {
        const AnswerReader::Step step = answer_->FeedHead(answerHead_);
        if (step == AnswerReader::Step::NeedMore)
            return;
        if (step == AnswerReader::Step::Bad)
            return AnswerCut();
        if (step == AnswerReader::Step::Head)
            break;
        toClient_ += answer_->InterimHead();
    }
    const int status = answer_->Status();
    server_.ObserveLatency(EventLoop::Clock::now() - attemptStart_);
    const FrontRequest& request = reader_->Request();
    if (!request.words.session.empty() &&
        (status == 403 || status == 407 || status == 429 || status == 503)) {
        // The session moves on to its next upstream in hash order (this one is tried now),
        // and stays where it lands.
        if (const auto moved = SessionChoice())
            server_.MoveSession(request, *moved);
        else
            server_.Unpin(request);
    }
    // A 5xx is the upstream's word that it could not reach the target (or the target's own
    // error), a 403 or 429 the site's refusal of this upstream: both count for the pair.
    if (status == 403 || status == 429 || status >= 500) {
        // A 504 is weighed as the target's silence and any other such status as its refusal; only
        // a 5xx other than 504 makes the upstream a suspect.
        const AttemptFailure failure =
            status == 504 ? AttemptFailure::Unanswered : AttemptFailure::Refused;
        const std::string why = "answered " + std::to_string(status);
        // Trying again needs a repeatable request, attempts left and a usable upstream. A GET
        // answered 502 with one of three tried goes on to the next upstream, and the client never
        // sees the 502. A POST answered 502 ends in TargetUnreachable's own reply, while a POST
        // answered 403 is passed to the client.
        const bool again = Repeatable() && tried_.size() < server_.limits_.attempts &&
                           server_.pool_.AnyLeft(tried_, &request.words, site_);
        if (again || status >= 500) {
            if (again)
                ++server_.passedOver_;
            return TargetFailedThrough(failure, why, status >= 500 && status != 504, again);
        }
        // The site's refusal is its own answer: the client hears it.
        ++targetFailures_;
        server_.pool_.Failed(*upstream_, failure, why, site_);
    } else {
        ReachedTarget();
    }
    ++server_.served_;
    answerHeadDone_ = true;
    // The client's connection is kept only when it asked for that, the answer's end is known
    // without a close, and the client has not half-closed.
    answerKeepAlive_ = request.forward.keepAlive && answer_->Framed() && !clientEof_;
    toClient_ += answer_->ClientHead(answerKeepAlive_);
    // The bytes past the head are the start of the body.
    const std::string rest = std::exchange(answerHead_, {});
    OnAnswerBody(rest);
}

// Upstream bytes past the body's end are not passed on.
void ClientSession::OnAnswerBody(std::string_view data)
{
    const std::size_t body = answer_->TakeBody(data);
    server_.bytesToClient_.fetch_add(body, std::memory_order_relaxed);
    CountUserBytes(body);
    toClient_.append(data.substr(0, body));
    if (answer_->BodyEnded())
        return AnswerEnded();
    if (!Flush(clientFd_, toClient_))
        End();
}

void ClientSession::AnswerCut()
{
    // Before any head the client has heard nothing, so a repeatable request is tried again
    // elsewhere; otherwise the client gets a 502.
    if (!answerHeadDone_) {
        const FrontRequest& request = reader_->Request();
        const ForwardRequest& forward = request.forward;
        const bool again =
            (forward.method == "GET" || forward.method == "HEAD" || forward.method == "OPTIONS") &&
            !forward.chunked && forward.contentLength == 0;
        // Through a tunnel the origin closed unanswered; an HTTP proxy that does so failed on
        // its own.
        const AttemptFailure failure =
            upstream_ && server_.pool_.Kind(*upstream_) == UpstreamKind::Http
                ? AttemptFailure::Broken
                : AttemptFailure::Refused;
        if (again)
            return AttemptFailed(failure, "no HTTP answer");
        if (upstream_)
            server_.pool_.Failed(*upstream_, failure, "no HTTP answer", site_);
        ++server_.failed_;
        return AnswerAndClose(HttpReply(502, "Bad Gateway", "the upstream gave no HTTP answer"),
                              false);
    }
    // An answer that ends with the connection has ended; a framed one cut short tells the
    // client so by the close.
    AnswerAndClose({}, false);
}

// A kept connection goes back to the request phase with a fresh reader and a cleared attempt list,
// while connectionUpstream_ stays. A request already waiting in fromClient_ is taken at once.
void ClientSession::AnswerEnded()
{
    if (!answerKeepAlive_)
        return AnswerAndClose({}, false);
    ++answered_;
    DropUpstream();
    upstream_.reset();
    tried_.clear();
    phase_ = Phase::Request;
    reader_ = std::make_unique<FrontReader>(server_.limits_.maxHeadBytes, server_.credentials_);
    waiting_ = server_.StartWaiting(*this);
    deadline_.Set(loop_, EventLoop::Clock::now() + Ms(server_.limits_.requestTimeoutMs));
    if (!Flush(clientFd_, toClient_))
        return End();
    if (!fromClient_.empty())
        TakeRequest();
}

// The upstream is closed at once, and the client gets up to kClosingGrace to take the reply; an
// empty queue or a failed send ends the session right away.
void ClientSession::AnswerAndClose(std::string reply, bool rejected)
{
    LeaveRequestPhase();
    if (rejected)
        ++server_.rejected_;
    loop_.Close(upstreamFd_);
    toClient_ += reply;
    phase_ = Phase::Closing;
    deadline_.Set(loop_, EventLoop::Clock::now() + kClosingGrace);
    if (!Flush(clientFd_, toClient_) || toClient_.empty())
        End();
}

// Makes one read per call, and only after the previous read has been sent, so a lagging receiver
// stops further reads. An upstream error during a forwarded answer is treated as its close, so
// AnswerCut can weigh it.
void ClientSession::RelayFrom(int from, int to, std::string& pending, bool& eof)
{
    if (eof || !pending.empty())
        return;
    std::size_t got = 0;
    switch (ReadSome(from, kChunk, got)) {
    case ReadResult::Nothing:
        return;
    case ReadResult::Eof:
        eof = true;
        return;
    case ReadResult::Error:
        // A forwarded request's upstream that breaks is weighed as one that closed.
        if (from == upstreamFd_ && answer_) {
            eof = true;
            return;
        }
        return End();
    case ReadResult::Data:
        break;
    }
    Touch();
    if (from == upstreamFd_ && answer_)
        return OnAnswer({scratch.data(), got});
    if (from == clientFd_ && body_) {
        // Past a forwarded request's body comes the client's next request.
        const std::size_t body = body_->Take({scratch.data(), got});
        fromClient_.append(scratch.data() + body, got - body);
        got = body;
    }
    (from == clientFd_ ? server_.bytesToUpstream_ : server_.bytesToClient_)
        .fetch_add(got, std::memory_order_relaxed);
    CountUserBytes(got);
    pending.assign(scratch.data(), got);
    if (!Flush(to, pending))
        End();
}

// Each end of input is passed on as a write shutdown once its pending bytes are out; with both
// directions shut, the session ends.
void ClientSession::FinishHalfCloses()
{
    if (clientEof_ && toUpstream_.empty() && !upstreamShut_) {
        ::shutdown(upstreamFd_, SHUT_WR);
        upstreamShut_ = true;
    }
    if (upstreamEof_ && toClient_.empty() && !clientShut_) {
        ::shutdown(clientFd_, SHUT_WR);
        clientShut_ = true;
    }
    if (upstreamShut_ && clientShut_)
        End();
}

// Returns true when everything went out, or when the socket would block and the rest waits in
// `pending` for writability; returns false on an error or a zero-byte send. MSG_NOSIGNAL keeps a
// closed peer from raising SIGPIPE.
bool ClientSession::Flush(int to, std::string& pending)
{
    while (!pending.empty()) {
        const ssize_t sent = ::send(to, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            pending.erase(0, static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    // Memory is kept only while a receiver lags: an idle tunnel holds no buffer.
    std::string().swap(pending);
    return true;
}

void ClientSession::Rearm()
{
    // The interest set is rebuilt on each call: writability only while bytes wait, and reading
    // according to the phase.
    std::uint32_t client = toClient_.empty() ? 0u : std::uint32_t{EPOLLOUT};
    std::uint32_t upstream = toUpstream_.empty() ? 0u : std::uint32_t{EPOLLOUT};
    switch (phase_) {
    case Phase::Request:
        client |= EPOLLIN;
        break;
    case Phase::Admitting:
        break;
    case Phase::Connecting:
        upstream |= EPOLLOUT;
        break;
    case Phase::Handshake:
        upstream |= EPOLLIN;
        break;
    case Phase::Relay:
        // A forwarded request's body read whole, the client's next request waits its turn.
        if (!clientEof_ && toUpstream_.empty() && !(body_ && body_->Ended()))
            client |= EPOLLIN;
        // In the relay a side is read only while the other side's queue is empty, which is how a
        // slow receiver holds back its sender.
        if (!upstreamEof_ && toClient_.empty())
            upstream |= EPOLLIN;
        break;
    case Phase::Closing:
    case Phase::Ended:
        break;
    }
    const auto watch = [&](int fd, std::uint32_t events, bool hup) {
        if (fd < 0)
            return true;
        // A hung-up descriptor with nothing to wait for is unwatched, since epoll would otherwise
        // report the hang-up again and again.
        if (hup && events == 0) {
            loop_.Unwatch(fd);
            return true;
        }
        return loop_.Watch(fd, events, *this);
    };
    if (!watch(clientFd_, client, clientHup_) || !watch(upstreamFd_, upstream, upstreamHup_))
        End();
}

} // namespace tessival::serve
