#include "check/LoopProbes.h"

#include "check/AnswerScanner.h"
#include "check/InternetExchange.h"
#include "check/ProbeClock.h"
#include "check/SocketProbe.h"
#include "engine/CurlMulti.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace tessival {

namespace {

constexpr std::size_t kReadChunk = 20000;

enum class ReadResult { Data, Again, Closed };

// Reads at most `most` bytes. All probes of a loop read into one buffer: a read's bytes are
// used before the next read.
ReadResult ReadSome(int fd, std::size_t most, std::string_view& got)
{
    thread_local std::array<char, kReadChunk> buffer{};
    most = std::min(most, buffer.size());
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), most, 0);
        if (n > 0) {
            got = {buffer.data(), static_cast<std::size_t>(n)};
            return ReadResult::Data;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadResult::Again;
        return ReadResult::Closed;
    }
}

// SOCKS4 as the list's check sees it: the port accepts a connection.
class ConnectProbe final : public SocketProbe {
public:
    using SocketProbe::SocketProbe;

private:
    void OnConnected() override { Succeed(); }
    void OnReady(std::uint32_t) override {}
};

// Sends one message, then reads a reply of a fixed length; what to do with it is the
// subclass's. A step starts only while the check timeout lasts.
class MessageProbe : public SocketProbe {
public:
    using SocketProbe::SocketProbe;

protected:
    void Exchange(std::string message, std::size_t replyLength)
    {
        if (BudgetSpent())
            return Fail(ProxyStatus::NotConnected);
        outgoing_ = std::move(message);
        sent_ = 0;
        reply_.clear();
        replyLength_ = replyLength;
        Write();
    }
    virtual void OnReply(std::string_view reply) = 0;

private:
    void Write()
    {
        errno = 0;
        const std::size_t sent = SendSome(std::string_view(outgoing_).substr(sent_));
        if (sent == 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Fail(ProxyStatus::NotConnected);
        sent_ += sent;
        if (sent_ < outgoing_.size())
            return Want(EPOLLOUT);
        if (BudgetSpent())
            return Fail(ProxyStatus::NotConnected);
        Want(EPOLLIN);
    }

    void OnReady(std::uint32_t) override
    {
        if (sent_ < outgoing_.size())
            return Write();
        std::string_view got;
        while (reply_.size() < replyLength_) {
            switch (ReadSome(Socket(), replyLength_ - reply_.size(), got)) {
            case ReadResult::Again:
                return;
            case ReadResult::Closed:
                return Fail(ProxyStatus::NotConnected);
            case ReadResult::Data:
                reply_.append(got);
                break;
            }
        }
        OnReply(reply_);
    }

    std::string outgoing_;
    std::size_t sent_ = 0;
    std::string reply_;
    std::size_t replyLength_ = 0;
};

// The SOCKS5 greeting and, when the proxy chooses it, the user name and password; no CONNECT.
// The replies' version bytes are not looked at.
class Socks5Probe final : public MessageProbe {
public:
    using MessageProbe::MessageProbe;

private:
    void OnConnected() override { Exchange(std::string("\x05\x02\x00\x02", 4), 2); }

    void OnReply(std::string_view reply) override
    {
        const auto second = static_cast<unsigned char>(reply[1]);
        if (credentialsSent_)
            return second == 0 ? Succeed() : Fail(ProxyStatus::NotConnected);
        if (second == 0xFF)
            return Fail(ProxyStatus::NotConnected);
        if (second != 0x02)
            return Succeed();
        std::string credentials;
        credentials += '\x01';
        credentials += static_cast<char>(record_.user.size());
        credentials += record_.user;
        credentials += static_cast<char>(record_.password.size());
        credentials += record_.password;
        credentialsSent_ = true;
        Exchange(std::move(credentials), 2);
    }

    bool credentialsSent_ = false;
};

// The hand-built GET of the HTTP verify URL; the answer is judged on what arrived when it is
// complete, the proxy closed, or the check timeout ran out.
class HttpRawProbe final : public SocketProbe {
public:
    using SocketProbe::SocketProbe;

private:
    void OnConnected() override
    {
        std::string url = config_.httpVerifyUrl;
        if (config_.httpTarget.path.empty() && !url.ends_with('/'))
            url += '/';
        request_ = "GET " + url + " HTTP/1.1\r\nHost: " + config_.httpTarget.host +
                   "\r\nAccept: */*\r\nPragma: no-cache\r\nConnection: close\r\n"
                   "User-Agent: Tessival 1.0\r\n\r\n";
        answer_ = config_.httpVerifyPattern
                      ? std::make_unique<AnswerScanner>(config_.httpVerifyPattern)
                      : std::make_unique<AnswerScanner>(config_.httpVerifyString);
        Write();
    }

    void Write()
    {
        errno = 0;
        const std::size_t sent = SendSome(std::string_view(request_).substr(sent_));
        if (sent == 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Fail(ProxyStatus::NotConnected);
        sent_ += sent;
        Want(sent_ < request_.size() ? EPOLLOUT : EPOLLIN);
    }

    void OnReady(std::uint32_t) override
    {
        if (sent_ < request_.size())
            return Write();
        std::string_view got;
        for (;;) {
            switch (ReadSome(Socket(), kReadChunk, got)) {
            case ReadResult::Again:
                return;
            case ReadResult::Closed:
                return Judge();
            case ReadResult::Data:
                answer_->Append(got);
                if (answer_->Complete())
                    return Judge();
                // A peer that sends faster than we read never lets the socket run dry: the
                // check timeout must end the read here, not only on the loop's timer.
                if (BudgetSpent())
                    return OnBudgetSpent();
                break;
            }
        }
    }

    void OnBudgetSpent() override
    {
        if (sent_ < request_.size())
            return Fail(ProxyStatus::NotConnected);
        Judge();
    }

    void Judge()
    {
        if (!answer_->StatusIsSuccess())
            return Fail(ProxyStatus::NotConnected);
        if (!answer_->HasVerifyString())
            return Fail(ProxyStatus::NotMatched);
        Succeed();
    }

    std::string request_;
    std::size_t sent_ = 0;
    std::unique_ptr<AnswerScanner> answer_;
};

// HTTP with credentials, HTTPS and FTP: libcurl speaks to the proxy over the socket we
// connected, driven by the run's loop.
class InternetProbe final : public SocketProbe, private CurlTransfer {
public:
    InternetProbe(const ProbeConfig& config, ProxyServer record, JobContext& context,
                  ProbeVerdict verdict, InternetProbeKind kind)
        : SocketProbe(config, std::move(record), context, std::move(verdict))
        , kind_(kind)
    {
    }
    ~InternetProbe() override
    {
        if (running_)
            context_.curl.Remove(exchange_->Handle());
    }

private:
    void OnConnected() override
    {
        const int fd = ReleaseSocket();
        exchange_ = std::make_unique<InternetExchange>(config_, record_, kind_);
        const bool handed = exchange_->Ready() && exchange_->UseConnected(fd, RemainingMs());
        if (!handed || !context_.curl.Add(exchange_->Handle(), *this)) {
            if (!handed)
                ::close(fd);
            return Leave();
        }
        running_ = true;
    }

    void OnReady(std::uint32_t) override {}

    // libcurl's own timeout is the same; this one ends the transfer should libcurl miss it.
    void OnBudgetSpent() override
    {
        context_.curl.Remove(exchange_->Handle());
        running_ = false;
        OnTransferDone(CURLE_OPERATION_TIMEDOUT);
    }

    void OnTransferDone(CURLcode result) override
    {
        running_ = false;
        Finish(exchange_->Judge(result, record_, start_, ProbeTick()));
    }

    InternetProbeKind kind_;
    std::unique_ptr<InternetExchange> exchange_;
    bool running_ = false;
};

template <typename Probe, typename... Extra>
std::unique_ptr<JobItem> Launch(const ProbeConfig& config, ProxyServer record, JobContext& context,
                                ProbeVerdict verdict, Extra... extra)
{
    auto probe =
        std::make_unique<Probe>(config, std::move(record), context, std::move(verdict), extra...);
    if (!probe->Start())
        return nullptr;
    return probe;
}

} // namespace

std::unique_ptr<JobItem> StartLoopProbe(const ProbeConfig& config, ProxyServer record,
                                        JobContext& context, ProbeVerdict verdict)
{
    switch (ChooseProbe(record)) {
    case ProbeKind::HttpRaw:
        return Launch<HttpRawProbe>(config, std::move(record), context, std::move(verdict));
    case ProbeKind::HttpInternet:
        return Launch<InternetProbe>(config, std::move(record), context, std::move(verdict),
                                     InternetProbeKind::Http);
    case ProbeKind::HttpsInternet:
        return Launch<InternetProbe>(config, std::move(record), context, std::move(verdict),
                                     InternetProbeKind::Https);
    case ProbeKind::FtpInternet:
        return Launch<InternetProbe>(config, std::move(record), context, std::move(verdict),
                                     InternetProbeKind::Ftp);
    case ProbeKind::Connect:
        return Launch<ConnectProbe>(config, std::move(record), context, std::move(verdict));
    case ProbeKind::Socks5:
        // Each length travels in one byte; a longer name could only be sent cut short.
        if (record.user.size() <= 255 && record.password.size() <= 255)
            return Launch<Socks5Probe>(config, std::move(record), context, std::move(verdict));
        record.status = ProxyStatus::NotConnected;
        break;
    case ProbeKind::None:
        break;
    }
    verdict(record, false);
    context.Done();
    return nullptr;
}

} // namespace tessival
