#include "check/TypeDetectingCheck.h"

#include "check/JobMonitor.h"
#include "check/TrustLoopCheck.h"
#include "check/TypeDetection.h"
#include "engine/EventLoop.h"

#include <vector>

namespace tessival {

namespace {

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
    }
    TypeDetectingCheck(const TypeDetectingCheck&) = delete;
    TypeDetectingCheck& operator=(const TypeDetectingCheck&) = delete;

    // False when it ended while starting.
    bool Start()
    {
        TryNext();
        return !ended_;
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
        attempt_.reset();
        innerFinished_.clear();
        if (detection_.Next())
            return TryNext();
        ended_ = true;
        const bool decided = detection_.Decided();
        if (!decided) {
            // The entry keeps its own type; the last try says how the address answered.
            ProxyServer kept = bare_;
            kept.status = last_.status;
            last_ = kept;
            result_.verdict.reason = detection_.FailureReason();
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
    std::unique_ptr<JobItem> attempt_;
    Deadline next_{*this};
    ProxyServer last_;
    TrustedResult result_;
    bool ended_ = false;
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
