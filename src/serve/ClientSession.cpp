#include "serve/ClientSession.h"

#include "engine/TcpDial.h"
#include "serve/ServeServer.h"

#include <array>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace tessival::serve {

namespace {

constexpr std::size_t kChunk = 16 * 1024;
constexpr auto kClosingGrace = std::chrono::seconds(5);

// One read's worth of relayed bytes at a time; kept only when the receiver cannot take them.
thread_local std::array<char, kChunk> scratch;

enum class ReadResult { Data, Nothing, Eof, Error };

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

ClientSession::ClientSession(ServeServer& server, int clientFd, bool refuse)
    : server_(server)
    , loop_(server.loop_)
    , clientFd_(clientFd)
    , refuse_(refuse)
    , reader_(server.limits_.maxHeadBytes, server.credentials_)
{
    const auto timeout = refuse ? std::min<std::uint32_t>(server.limits_.requestTimeoutMs, 2000)
                                : server.limits_.requestTimeoutMs;
    deadline_.Set(loop_, EventLoop::Clock::now() + Ms(timeout));
    if (!refuse)
        waiting_ = server.StartWaiting(*this);
    Rearm();
}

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

void ClientSession::End()
{
    if (phase_ == Phase::Ended)
        return;
    phase_ = Phase::Ended;
    LeaveRequestPhase();
    if (relaying_)
        server_.StopRelaying(*std::exchange(relaying_, std::nullopt));
    deadline_.Cancel();
    loop_.Close(clientFd_);
    loop_.Close(upstreamFd_);
    server_.Ended(*this);
}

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
    switch (phase_) {
    case Phase::Request:
        // A silent or slow client: no answer is owed to what never became a request.
        ++server_.rejected_;
        End();
        return;
    case Phase::Connecting:
        AttemptFailed(AttemptFailure::Broken, "timed out connecting");
        break;
    case Phase::Handshake:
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
        if (EventLoop::Clock::now() < idleUntil)
            return deadline_.Set(loop_, idleUntil);
        End();
        return;
    }
    case Phase::Closing:
    case Phase::Ended:
        End();
        return;
    }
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
    if (!toClient_.empty() && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        if (!Flush(clientFd_, toClient_))
            return End();
    }
    switch (phase_) {
    case Phase::Request:
        if (events & (EPOLLIN | EPOLLERR | EPOLLHUP))
            ReadRequest();
        return;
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
        ++server_.rejected_;
        return End();
    case ReadResult::Data:
        break;
    }
    fromClient_.append(scratch.data(), got);
    std::string reply;
    const FrontReader::Step step = reader_.Feed(fromClient_, reply);
    toClient_ += reply;
    switch (step) {
    case FrontReader::Step::NeedMore:
        if (!toClient_.empty() && !Flush(clientFd_, toClient_))
            End();
        return;
    case FrontReader::Step::Close:
        AnswerAndClose({}, true);
        return;
    case FrontReader::Step::Ready:
        break;
    }
    if (refuse_) {
        ++server_.refused_;
        AnswerAndClose(
            reader_.Protocol() == FrontProtocol::Socks5
                ? Socks5Reply(0x01)
                : HttpReply(503, "Service Unavailable", "too many connections; try again later"),
            false);
        return;
    }
    StartAttempt();
}

void ClientSession::StartAttempt()
{
    LeaveRequestPhase();
    UpstreamPool& pool = server_.pool_;
    const auto next = tried_.size() < server_.limits_.attempts ? pool.Pick(tried_) : std::nullopt;
    if (!next)
        return GiveUp(tried_.empty() ? "no upstream proxy available"
                                     : "no upstream proxy could open the way");
    upstream_ = *next;
    tried_.push_back(*next);
    const ProxyServer& entry = pool.Entry(*next);
    handshake_ = std::make_unique<UpstreamHandshake>(pool.Kind(*next), entry, reader_.Request());
    fromUpstream_.clear();
    toUpstream_.clear();
    upstreamFd_ = OpenTcpSocket();
    if (upstreamFd_ < 0) {
        // Out of descriptors is this process's shortage, not the upstream's fault.
        upstream_.reset();
        tried_.pop_back();
        return GiveUp("too many connections open here; try again later");
    }
    const int started = StartConnect(upstreamFd_, entry.address, entry.port);
    if (started == EADDRNOTAVAIL || started == ENOBUFS) {
        loop_.Close(upstreamFd_);
        upstream_.reset();
        tried_.pop_back();
        return GiveUp("no local port left for the upstream; try again later");
    }
    if (started != 0 && started != EINPROGRESS)
        return AttemptFailed(AttemptFailure::Broken,
                             started == ECONNREFUSED ? "refused" : "cannot connect");
    phase_ = Phase::Connecting;
    deadline_.Set(loop_, EventLoop::Clock::now() + Ms(server_.limits_.connectTimeoutMs));
    if (started == 0)
        OnUpstream(EPOLLOUT);
}

void ClientSession::GiveUp(const char* why)
{
    ++server_.failed_;
    const bool refused = !tried_.empty() && lastFailure_ == AttemptFailure::Refused;
    const bool unanswered = !tried_.empty() && lastFailure_ == AttemptFailure::Unanswered;
    if (reader_.Protocol() == FrontProtocol::Socks5)
        AnswerAndClose(Socks5Reply(refused ? 0x05 : unanswered ? 0x04 : 0x01), false);
    else if (unanswered)
        AnswerAndClose(HttpReply(504, "Gateway Timeout", "the target did not answer in time"),
                       false);
    else
        AnswerAndClose(HttpReply(502, "Bad Gateway", why), false);
}

void ClientSession::AttemptFailed(AttemptFailure failure, const std::string& why)
{
    loop_.Close(upstreamFd_);
    upstreamHup_ = false;
    lastFailure_ = failure;
    if (upstream_)
        server_.pool_.Failed(*upstream_, failure, why);
    upstream_.reset();
    handshake_.reset();
    StartAttempt();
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
            return AttemptFailed(AttemptFailure::Broken, "closed during the tunnel request");
        case ReadResult::Data:
            break;
        }
        fromUpstream_.append(scratch.data(), got);
        StepHandshake(fromUpstream_);
        return;
    }
    if (phase_ != Phase::Relay)
        return;
    if (!toUpstream_.empty() && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) &&
        !Flush(upstreamFd_, toUpstream_))
        return End();
    if (events & (EPOLLIN | EPOLLERR | EPOLLHUP))
        RelayFrom(upstreamFd_, clientFd_, toClient_, upstreamEof_);
    if (phase_ == Phase::Relay)
        FinishHalfCloses();
}

void ClientSession::StepHandshake(std::string& in)
{
    const auto step = handshake_->Feed(in);
    toUpstream_ += std::exchange(handshake_->Output(), {});
    if (step == UpstreamHandshake::Step::Failed) {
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
    server_.pool_.Succeeded(*upstream_);
    ++server_.served_;
    phase_ = Phase::Relay;
    relaying_ = server_.StartRelaying(*this);
    lastRelayed_ = EventLoop::Clock::now();
    deadline_.Set(loop_, lastRelayed_ + Ms(server_.limits_.idleTimeoutMs));
    const FrontRequest& request = reader_.Request();
    if (request.tunnel)
        toClient_ += request.protocol == FrontProtocol::Socks5 ? Socks5Reply(0x00)
                                                               : std::string(kTunnelEstablished);
    // What the client sent after its request, and what the upstream sent after its answer.
    if (!request.tunnel) {
        body_ = request.forward.Body();
        fromClient_.resize(body_->Take(fromClient_));
    }
    toUpstream_ += std::exchange(fromClient_, {});
    toClient_ += std::exchange(fromUpstream_, {});
    handshake_.reset();
    if (!Flush(upstreamFd_, toUpstream_) || !Flush(clientFd_, toClient_))
        return End();
    fromClient_.shrink_to_fit();
    fromUpstream_.shrink_to_fit();
}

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
        return End();
    case ReadResult::Data:
        break;
    }
    Touch();
    // Past a forwarded request's body the client has nothing the upstream will answer.
    if (from == clientFd_ && body_)
        got = body_->Take({scratch.data(), got});
    pending.assign(scratch.data(), got);
    if (!Flush(to, pending))
        End();
}

void ClientSession::FinishHalfCloses()
{
    if (clientEof_ && toUpstream_.empty() && !upstreamShut_) {
        ::shutdown(upstreamFd_, SHUT_WR);
        upstreamShut_ = true;
    }
    if (upstreamEof_ && toClient_.empty() && !clientShut_) {
        ::shutdown(clientFd_, SHUT_WR);
        clientShut_ = true;
        // A forwarded request was sent with "Connection: close": its answer has ended, and
        // anything more the client sent belongs to no request the upstream will answer.
        if (!reader_.Request().tunnel)
            return End();
    }
    if (upstreamShut_ && clientShut_)
        End();
}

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
    std::uint32_t client = toClient_.empty() ? 0u : std::uint32_t{EPOLLOUT};
    std::uint32_t upstream = toUpstream_.empty() ? 0u : std::uint32_t{EPOLLOUT};
    switch (phase_) {
    case Phase::Request:
        client |= EPOLLIN;
        break;
    case Phase::Connecting:
        upstream |= EPOLLOUT;
        break;
    case Phase::Handshake:
        upstream |= EPOLLIN;
        break;
    case Phase::Relay:
        if (!clientEof_ && toUpstream_.empty())
            client |= EPOLLIN;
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
