#include "check/TypeDetectingCheck.h"

#include "check/ProxyRoute.h"
#include "check/SocketProbe.h"
#include "check/TrustLoopCheck.h"
#include "check/TypeDetection.h"
#include "engine/EventLoop.h"
#include "runs/JobMonitor.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <vector>

namespace tessival {

namespace {

// The first connection: the greeting that tells a SOCKS5 server from an HTTP proxy, and what
// came back first.
class FirstAnswerProbe final : public SocketProbe {
public:
    using Heard = std::function<void(FirstAnswer answer, const CheckVerdict& failure)>;

    FirstAnswerProbe(const ProbeConfig& config, ProxyServer record, JobContext& context,
                     Heard heard)
        : SocketProbe(config, std::move(record), context,
                      [this](ProxyServer&, bool) {
                          CheckVerdict failure;
                          if (answer_ == FirstAnswer::Unreachable)
                              failure = ConnectFailureVerdict(ConnectError());
                          else if (answer_ == FirstAnswer::Silent)
                              failure = CheckVerdict{ProxyStatus::NotConnected,
                                                     CheckFailure::TimedOut, "no answer"};
                          heard_(answer_, failure);
                      })
        , heard_(std::move(heard))
    {
    }

private:
    void OnConnected() override
    {
        answer_ = FirstAnswer::Other;
        Write();
    }

    void Write()
    {
        errno = 0;
        const std::size_t sent = SendSome(kSniffGreeting.substr(sent_));
        if (sent == 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Finish(false);
        sent_ += sent;
        Want(sent_ < kSniffGreeting.size() ? EPOLLOUT : EPOLLIN);
    }

    void OnReady(std::uint32_t) override
    {
        if (sent_ < kSniffGreeting.size())
            return Write();
        char buffer[16];
        for (;;) {
            const ssize_t n = ::recv(Socket(), buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0)
                return Finish(false); // closed on the greeting: answer_ stays Other
            bytes_.append(buffer, static_cast<std::size_t>(n));
            if (const auto answer = ClassifyFirstAnswer(bytes_)) {
                answer_ = *answer;
                return Finish(true);
            }
        }
    }

    void OnBudgetSpent() override
    {
        if (bytes_.empty())
            answer_ = FirstAnswer::Silent;
        Finish(false);
    }

    Heard heard_;
    FirstAnswer answer_ = FirstAnswer::Unreachable;
    std::size_t sent_ = 0;
    std::string bytes_;
};

class TypeDetectingCheck final : public JobItem, private LoopTimer {
public:
    TypeDetectingCheck(const ProbeConfig& config, const TrustRun& trust, ProxyServer bare,
                       JobContext& context, DetectedVerdict verdict)
        : config_(config)
        , trust_(trust)
        , bare_(std::move(bare))
        , context_(context)
        , inner_(context.monitor, context.lock, context.loop, context.curl, context.threadIndex,
                 innerFinished_)
        , verdict_(std::move(verdict))
    {
    }
    ~TypeDetectingCheck() override
    {
        next_.Cancel();
        attempt_.reset();
        sniff_.reset();
    }
    TypeDetectingCheck(const TypeDetectingCheck&) = delete;
    TypeDetectingCheck& operator=(const TypeDetectingCheck&) = delete;

    // Never ends while starting: what follows the first connection waits for the loop.
    bool Start()
    {
        sniff_ = std::make_unique<FirstAnswerProbe>(
            config_, bare_, inner_, [this](FirstAnswer answer, const CheckVerdict& failure) {
                detection_.Sniffed(answer, failure);
                next_.Set(context_.loop, EventLoop::Clock::now() + std::chrono::nanoseconds(1));
            });
        sniff_->Start();
        return true;
    }

private:
    void TryNext()
    {
        ProxyServer attempt = bare_;
        attempt.type = std::string(*detection_.Next());
        context_.monitor.AddInfoLine("Trying Proxy Server: " + AddressPortTypeText(attempt));
        attempt_ = StartTrustedLoopCheck(
            config_, trust_, std::move(attempt), inner_,
            [this](ProxyServer& record, const TrustedResult& result) { OnTried(record, result); });
    }

    // Inside the attempt's own call stack: what comes next waits for the loop's next round,
    // when the attempt can be let go of.
    void OnTried(ProxyServer& record, const TrustedResult& result)
    {
        detection_.Tried(result.verdict);
        last_ = record;
        result_ = result;
        next_.Set(context_.loop, EventLoop::Clock::now() + std::chrono::nanoseconds(1));
    }

    void OnTimer() override
    {
        sniff_.reset();
        attempt_.reset();
        innerFinished_.clear();
        if (detection_.Next())
            return TryNext();
        const bool decided = detection_.Decided();
        if (!decided) {
            // The entry keeps its own type; the last try says how the address answered.
            ProxyServer kept = bare_;
            kept.status = detection_.Tries() > 0 ? last_.status : ProxyStatus::NotConnected;
            last_ = kept;
            result_.verdict.status = kept.status;
            result_.verdict.reason = detection_.FailureReason();
            result_.facts.lastChecked = UnixNow();
            result_.facts.reason = result_.verdict.reason;
            result_.level = AnonymityLevel::Unknown;
            result_.facts.level.clear();
            result_.facts.exitAddress.clear();
            result_.facts.country.clear();
        }
        verdict_(bare_, last_, result_, decided);
        context_.Done();
    }

    const ProbeConfig& config_;
    const TrustRun& trust_;
    ProxyServer bare_;
    JobContext& context_;
    std::vector<int> innerFinished_; // each try's end, which this item reports itself
    JobContext inner_;
    DetectedVerdict verdict_;
    TypeDetection detection_;
    std::unique_ptr<FirstAnswerProbe> sniff_;
    std::unique_ptr<JobItem> attempt_;
    Deadline next_{*this};
    ProxyServer last_;
    TrustedResult result_;
};

} // namespace

std::unique_ptr<JobItem> StartTypeDetectingCheck(const ProbeConfig& config, const TrustRun& trust,
                                                 ProxyServer bare, JobContext& context,
                                                 DetectedVerdict verdict)
{
    auto check = std::make_unique<TypeDetectingCheck>(config, trust, std::move(bare), context,
                                                      std::move(verdict));
    if (!check->Start())
        return nullptr;
    return check;
}

} // namespace tessival
