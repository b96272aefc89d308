/*
 * Drives one proxy probe on the event loop: a non-blocking connect watched for writability, then
 * the subclass's exchange through OnConnected and OnReady. One deadline timer bounds the connect
 * by the connect timeout, then is reset to what is left of the check timeout counted from start_.
 * Finish runs once: it closes the socket, reports record and outcome through the verdict callback
 * and tells the job context it is done; later events and timers are ignored.
 */
#include "check/SocketProbe.h"

#include "check/ProbeClock.h"
#include "engine/TcpDial.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessival {

SocketProbe::SocketProbe(const ProbeConfig& config, ProxyServer record, JobContext& context,
                         ProbeVerdict verdict)
    : config_(config)
    , record_(std::move(record))
    , context_(context)
    , verdict_(std::move(verdict))
{
}

SocketProbe::~SocketProbe()
{
    CloseSocket();
}

void SocketProbe::CloseSocket()
{
    deadline_.Cancel();
    context_.loop.Close(fd_);
}

bool SocketProbe::Start()
{
    fd_ = OpenTcpSocket();
    if (fd_ < 0) {
        Leave();
        return false;
    }
    start_ = ProbeTick();
    const int error = StartConnect(fd_, record_.address, record_.port);
    if (error == 0) {
        connected_ = true;
        deadline_.Set(context_.loop,
                      EventLoop::Clock::now() + std::chrono::milliseconds(RemainingMs()));
        // A connect that completes at once runs the exchange right away, which may already end the
        // probe; hence the return of !ended_.
        OnConnected();
        return !ended_;
    }
    if (error != EINPROGRESS) {
        connectError_ = error;
        Fail(ProxyStatus::NotConnected);
        return false;
    }
    Want(EPOLLOUT);
    deadline_.Set(context_.loop,
                  EventLoop::Clock::now() + std::chrono::milliseconds(config_.connectTimeoutMs));
    return true;
}

void SocketProbe::OnEvents(int, std::uint32_t events)
{
    if (ended_)
        return;
    if (connected_) {
        OnReady(events);
        return;
    }
    // Any event before the connect has settled is read as its outcome; EINPROGRESS keeps waiting.
    const int error = FinishConnect(fd_);
    if (error == EINPROGRESS)
        return;
    if (error != 0) {
        connectError_ = error;
        Fail(ProxyStatus::NotConnected);
        return;
    }
    connected_ = true;
    deadline_.Set(context_.loop,
                  EventLoop::Clock::now() + std::chrono::milliseconds(RemainingMs()));
    OnConnected();
}

void SocketProbe::OnTimer()
{
    if (ended_)
        return;
    if (!connected_) {
        connectError_ = ETIMEDOUT;
        Fail(ProxyStatus::NotConnected);
        return;
    }
    OnBudgetSpent();
}

void SocketProbe::Want(std::uint32_t events)
{
    // After ReleaseSocket fd_ is -1, so nothing is watched for a socket this probe no longer owns.
    if (fd_ >= 0)
        context_.loop.Watch(fd_, events, *this);
}

std::size_t SocketProbe::SendSome(std::string_view data)
{
    for (;;) {
        // MSG_NOSIGNAL: a peer that has closed must not raise SIGPIPE in the whole process.
        const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<std::size_t>(sent);
        // Any error but EINTR, EAGAIN included, reports 0 bytes sent.
        if (errno != EINTR)
            return 0;
    }
}

int SocketProbe::ReleaseSocket()
{
    context_.loop.Unwatch(fd_);
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool SocketProbe::BudgetSpent() const
{
    return static_cast<std::uint32_t>(ProbeTick() - start_) >= config_.checkTimeoutMs;
}

std::uint32_t SocketProbe::RemainingMs() const
{
    const std::uint32_t elapsed = ProbeTick() - start_;
    // With a 5000 ms timeout and 1200 ms elapsed, 3800 remain; from 5000 on, 0.
    return elapsed >= config_.checkTimeoutMs ? 0 : config_.checkTimeoutMs - elapsed;
}

void SocketProbe::Succeed()
{
    record_.status = ProxyStatus::Working;
    record_.time = ProbeSeconds(start_, ProbeTick());
    Finish(true);
}

void SocketProbe::Fail(ProxyStatus status)
{
    record_.status = status;
    Finish(false);
}

void SocketProbe::Leave()
{
    Finish(false);
}

void SocketProbe::Finish(bool works)
{
    if (ended_)
        return;
    // Set before the close and the verdict so that any nested call to Finish returns at once.
    ended_ = true;
    // The socket goes at once: with thousands in flight, descriptors are what runs out first.
    CloseSocket();
    verdict_(record_, works);
    context_.Done();
}

} // namespace tessival
