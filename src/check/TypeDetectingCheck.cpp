/*
 * Finds out which proxy type an untyped entry speaks, on the run's loop. GreetingProbe opens its
 * own connection, sends a SOCKS5 greeting or a SOCKS4 request, and classifies the first bytes that
 * come back. TypeDetectingCheck feeds those answers, and the SOCKS4, SOCKS5-slow and HTTP
 * deadlines, into a TypeDetection. It then starts a StartTrustedLoopCheck for every type that
 * detection releases, and these run side by side. Callbacks only record their result and call
 * Later. The next loop round, in OnTimer, does the work: it starts greetings and tries or, once
 * detection is over, cancels everything and reports.
 */
#include "check/TypeDetectingCheck.h"

#include "check/ProxyRoute.h"
#include "check/SocketProbe.h"
#include "check/TrustLoopCheck.h"
#include "check/TypeDetection.h"
#include "engine/EventLoop.h"
#include "runs/JobMonitor.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <optional>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <vector>

namespace tessival {

namespace {

// One greeting on a connection of its own, and what its first answer tells.
class GreetingProbe final : public SocketProbe {
public:
    using Classify = std::optional<Greeting> (*)(std::string_view);
    using Heard = std::function<void(Greeting greeting, const CheckVerdict& failure)>;

    GreetingProbe(const ProbeConfig& config, ProxyServer record, JobContext& context,
                  std::string greeting, Classify classify, Heard heard)
        : SocketProbe(config, std::move(record), context,
                      [this](ProxyServer&, bool) {
                          // greeting_ is still Unreachable only when OnConnected never ran, so the
                          // connect error becomes the failure.
                          CheckVerdict failure;
                          if (greeting_ == Greeting::Unreachable)
                              failure = ConnectFailureVerdict(ConnectError());
                          heard_(greeting_, failure);
                      })
        , bytesOut_(std::move(greeting))
        , classify_(classify)
        , heard_(std::move(heard))
    {
    }

private:
    void OnConnected() override
    {
        // Once connected, any end without a recognised answer counts as Other.
        greeting_ = Greeting::Other;
        Write();
    }

    void Write()
    {
        // Cleared so a stale EAGAIN from an earlier call cannot make a failed zero-byte send look
        // like a full buffer.
        errno = 0;
        const std::size_t sent = SendSome(std::string_view(bytesOut_).substr(sent_));
        if (sent == 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Finish(false);
        sent_ += sent;
        // Waits to write until every byte is sent, then waits for the answer.
        Want(sent_ < bytesOut_.size() ? EPOLLOUT : EPOLLIN);
    }

    void OnReady(std::uint32_t) override
    {
        if (sent_ < bytesOut_.size())
            return Write();
        char buffer[16];
        // Reads until the socket is drained or the bytes so far classify. A nullopt from classify_
        // means more bytes are needed.
        for (;;) {
            const ssize_t n = ::recv(Socket(), buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // n == 0 means the peer closed. greeting_ stays Other from OnConnected.
            if (n <= 0)
                return Finish(false); // closed on the greeting: Other
            bytesIn_.append(buffer, static_cast<std::size_t>(n));
            if (const auto greeting = classify_(bytesIn_)) {
                greeting_ = *greeting;
                return Finish(true);
            }
        }
    }

    void OnBudgetSpent() override
    {
        // Silent only when nothing came. Bytes that never classified leave it Other.
        if (bytesIn_.empty())
            greeting_ = Greeting::Silent;
        Finish(false);
    }

    std::string bytesOut_;
    Classify classify_;
    Heard heard_;
    Greeting greeting_ = Greeting::Unreachable;
    std::size_t sent_ = 0;
    std::string bytesIn_;
};

// The SOCKS4 request for a tunnel to the http verify page's server.
std::string Socks4RequestFor(const VerifyTarget& target)
{
    // An IPv4 literal gives a plain SOCKS4 request, with the address in host order. Any other host
    // gives the SOCKS4a form carrying the name. The port defaults to 80.
    in_addr address{};
    const std::uint16_t port = target.port ? target.port : 80;
    if (inet_pton(AF_INET, target.host.c_str(), &address) == 1)
        return Socks4Request(ntohl(address.s_addr), port, {});
    return Socks4Request(0, port, target.host);
}

// Capped by the check timeout in Start. For example, with checkTimeoutMs 1000, SOCKS4 waits
// min(500, 250) = 250 ms, HTTP waits min(150, 125) = 125 ms, and SOCKS5 counts as slow after 500
// ms. The max with 1 keeps a zero timeout from giving a zero delay.
constexpr std::uint32_t kSocks4GreetingDelayMs = 500;
constexpr std::uint32_t kHttpDelayMs = 150;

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
    // Stops the timers before the tries and greetings they could act on are destroyed.
    ~TypeDetectingCheck() override { CancelAll(); }
    TypeDetectingCheck(const TypeDetectingCheck&) = delete;
    TypeDetectingCheck& operator=(const TypeDetectingCheck&) = delete;

    // Never ends while starting: every outcome is acted on in the loop's next round.
    bool Start()
    {
        // The SOCKS5 greeting goes out at once. StartTries starts whatever TypeDetection already
        // marks startable.
        greetings_[0] = StartGreeting(std::string(kSocks5Greeting), &ClassifySocks5Answer,
                                      &TypeDetection::Socks5Greeted);
        StartTries();
        // Unless SOCKS5 answered or a type settled the entry by then, SOCKS4 is asked soon
        // after, so a silent address costs one check timeout, not two.
        const auto delay = std::chrono::milliseconds(std::min<std::uint32_t>(
            kSocks4GreetingDelayMs, std::max<std::uint32_t>(1, config_.checkTimeoutMs / 4)));
        socks4Due_.Set(context_.loop, EventLoop::Clock::now() + delay);
        socks5Slow_.Set(context_.loop, EventLoop::Clock::now() +
                                           std::chrono::milliseconds(config_.checkTimeoutMs / 2));
        // An HTTP proxy that waits for a whole request stays silent to the greeting.
        httpDue_.Set(
            context_.loop,
            EventLoop::Clock::now() +
                std::chrono::milliseconds(std::min<std::uint32_t>(
                    kHttpDelayMs, std::max<std::uint32_t>(1, config_.checkTimeoutMs / 8))));
        return true;
    }

private:
    using Greeted = void (TypeDetection::*)(Greeting, const CheckVerdict&);

    std::unique_ptr<GreetingProbe> StartGreeting(std::string bytes,
                                                 GreetingProbe::Classify classify, Greeted greeted)
    {
        // Every greeting connects to bare_ through inner_. Its callback records the answer in
        // detection_ and defers the rest to the next round.
        auto probe = std::make_unique<GreetingProbe>(
            config_, bare_, inner_, std::move(bytes), classify,
            [this, greeted](Greeting greeting, const CheckVerdict& failure) {
                (detection_.*greeted)(greeting, failure);
                Later();
            });
        probe->Start();
        return probe;
    }

    void StartTries()
    {
        for (const std::string_view type : detection_.TakeStartable()) {
            // Each released type gets its own copy of the entry with that type set, in the slot
            // matching its position in kDetectionOrder.
            ProxyServer attempt = bare_;
            attempt.type = std::string(type);
            context_.monitor.AddInfoLine("Trying Proxy Server: " + AddressPortTypeText(attempt));
            const std::size_t slot = SlotOf(type);
            tries_[slot] = StartTrustedLoopCheck(
                config_, trust_, std::move(attempt), inner_,
                [this, type](ProxyServer& record, const TrustedResult& result) {
                    OnTried(type, record, result);
                });
        }
    }

    static std::size_t SlotOf(std::string_view type)
    {
        return static_cast<std::size_t>(
            std::find(kDetectionOrder.begin(), kDetectionOrder.end(), type) -
            kDetectionOrder.begin());
    }

    // Inside the try's own call stack: what follows waits for the loop's next round, when the
    // try can be let go of.
    void OnTried(std::string_view type, ProxyServer& record, const TrustedResult& result)
    {
        // Only the try that first decides the detection is kept as settled_. lastStatus_ comes
        // from failing tries and is used when no type decides.
        const bool wasDecided = detection_.Decided();
        detection_.Tried(type, result.verdict);
        if (!wasDecided && detection_.Decided()) {
            settled_ = record;
            settledResult_ = result;
        } else if (!result.verdict.Working()) {
            lastStatus_ = record.status;
        }
        Later();
    }

    void Later()
    {
        // A deadline 1 ns away runs OnTimer in the loop's next round, outside the call stack of
        // the try or probe that reported, so that object can be destroyed there.
        next_.Set(context_.loop, EventLoop::Clock::now() + std::chrono::nanoseconds(1));
    }

    void CancelAll()
    {
        next_.Cancel();
        socks4Due_.Cancel();
        socks5Slow_.Cancel();
        httpDue_.Cancel();
        for (auto& attempt : tries_)
            attempt.reset();
        for (auto& greeting : greetings_)
            greeting.reset();
    }

    void OnTimer() override
    {
        // Every deadline calls this one handler, so a deadline that is no longer armed is one that
        // fired. The Told flags tell detection of each event only once.
        if (!detection_.Over()) {
            if (!socks5Slow_.Armed() && !socks5SlowTold_) {
                socks5SlowTold_ = true;
                detection_.Socks5Slow();
            }
            if (!httpDue_.Armed() && !httpDueTold_) {
                httpDueTold_ = true;
                detection_.HttpDue();
            }
            // The SOCKS4 greeting is due once its delay has passed and neither a SOCKS5 nor an
            // HTTP answer came, or when detection asks for it because SOCKS5 failed.
            const bool due =
                !socks4Due_.Armed() && !detection_.Socks5Answered() && !detection_.AnsweredHttp();
            // The null check keeps it to one SOCKS4 greeting.
            if (!greetings_[1] && (due || detection_.WantsSocks4Greeting())) {
                socks4Due_.Cancel();
                greetings_[1] = StartGreeting(Socks4RequestFor(config_.httpTarget),
                                              &ClassifySocks4Answer, &TypeDetection::Socks4Greeted);
            }
            return StartTries();
        }
        CancelAll();
        // The ends the tries reported into inner_ are dropped, because this item reports its own
        // end through context_.Done.
        innerFinished_.clear();
        if (detection_.Decided())
            return Conclude(settled_, settledResult_, true);
        // The entry keeps its own type; the reason says how each type failed.
        ProxyServer kept = bare_;
        // With no tries started, NotConnected stands. Otherwise the last failing try's status is
        // kept.
        kept.status = detection_.Tries() > 0 ? lastStatus_ : ProxyStatus::NotConnected;
        TrustedResult result;
        result.verdict.status = kept.status;
        result.verdict.failure = CheckFailure::NotAProxy;
        result.verdict.reason = detection_.FailureReason();
        result.facts.lastChecked = UnixNow();
        result.facts.reason = result.verdict.reason;
        Conclude(kept, result, false);
    }

    void Conclude(ProxyServer& record, const TrustedResult& result, bool decided)
    {
        verdict_(bare_, record, result, decided);
        context_.Done();
    }

    const ProbeConfig& config_;
    const TrustRun& trust_;
    ProxyServer bare_;
    JobContext& context_;
    // Declared before inner_, which takes it by reference when constructed.
    std::vector<int> innerFinished_; // each try's end, which this item reports itself
    JobContext inner_;
    DetectedVerdict verdict_;
    TypeDetection detection_;
    std::array<std::unique_ptr<GreetingProbe>, 2> greetings_;
    std::array<std::unique_ptr<JobItem>, kDetectionOrder.size()> tries_;
    // Each Deadline fires this object's OnTimer. The members only set and cancel the times.
    Deadline next_{*this};
    Deadline socks4Due_{*this};
    Deadline socks5Slow_{*this};
    Deadline httpDue_{*this};
    bool socks5SlowTold_ = false;
    bool httpDueTold_ = false;
    ProxyServer settled_;
    TrustedResult settledResult_;
    ProxyStatus lastStatus_ = ProxyStatus::NotConnected;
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
