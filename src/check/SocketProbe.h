#pragma once

#include "check/LoopProbes.h"
#include "engine/EventLoop.h"

#include <cstdint>
#include <string_view>

namespace tessival {

// What every probe on the loop shares: the socket to the proxy, its connect bounded by the
// connect timeout, every later step bounded by what is left of the check timeout counted from
// before the connect, and the one verdict at the end. Subclasses are the protocol exchanges.
class SocketProbe : public JobItem, protected LoopWatcher, protected LoopTimer {
public:
    SocketProbe(const ProbeConfig& config, ProxyServer record, JobContext& context,
                ProbeVerdict verdict);
    ~SocketProbe() override;
    SocketProbe(const SocketProbe&) = delete;
    SocketProbe& operator=(const SocketProbe&) = delete;

    // Opens the socket and starts the connect; false when the probe already ended.
    bool Start();

protected:
    // The connect to the proxy succeeded; the check timeout's deadline is set.
    virtual void OnConnected() = 0;
    // The socket is ready (after the connect).
    virtual void OnReady(std::uint32_t events) = 0;
    // The check timeout ran out after the connect. By default the proxy failed.
    virtual void OnBudgetSpent() { Fail(ProxyStatus::NotConnected); }

    // Sends what of `data` the socket takes now; returns how much.
    std::size_t SendSome(std::string_view data);
    void Want(std::uint32_t events);
    // Gives up the socket: another owner (libcurl) takes it.
    int ReleaseSocket();
    int Socket() const { return fd_; }
    bool BudgetSpent() const;
    std::uint32_t RemainingMs() const;

    void Succeed();
    void Fail(ProxyStatus status);
    // Ends without touching the record (the probe could not run at all).
    void Leave();
    // Ends with the record as the exchange left it.
    void Finish(bool works);
    bool Ended() const { return ended_; }
    // Why the connect failed (errno; ETIMEDOUT when the connect timeout ran out), or 0.
    int ConnectError() const { return connectError_; }

    const ProbeConfig& config_;
    ProxyServer record_;
    JobContext& context_;
    std::uint32_t start_ = 0;

private:
    void OnEvents(int fd, std::uint32_t events) final;
    void OnTimer() final;

    void CloseSocket();

    ProbeVerdict verdict_;
    Deadline deadline_{*this};
    int fd_ = -1;
    bool connected_ = false;
    bool ended_ = false;
    int connectError_ = 0;
};

} // namespace tessival
