/*
 * Checks one entry on a run's shared event loop without a thread of its own. With "Verify end to
 * end" off, ProbesThenJudge runs the loop probe for the entry's type, then asks the judge through
 * the proxy if the probe passed and an own address is known. With it on, EndToEndLoopCheck lets
 * SocketProbe connect, hands the socket to libcurl for the verify-page fetch, then runs the user's
 * target fetch if one is set, then the judge. LoopFetch wraps one easy handle registered with the
 * shared CurlMulti, and LoopJudge and LoopTarget build on it. Each path fills a TrustedResult and
 * passes it, with the record, to the verdict callback.
 */
#include "check/TrustLoopCheck.h"

#include "check/EndToEndProbe.h"
#include "check/JudgeProbe.h"
#include "check/LoopProbes.h"
#include "check/ProbeClock.h"
#include "check/SocketProbe.h"
#include "engine/CurlMulti.h"

#include <unistd.h>
#include <vector>

namespace tessival {

namespace {

// A fetch through a proxy that passed (the target, the judge): libcurl connects to the proxy
// itself, without blocking the loop, within the connect and check timeouts.
class LoopFetch final : private CurlTransfer {
public:
    using Done = std::function<void(CURL*, CURLcode)>;

    LoopFetch(CurlMulti& curl, Done done)
        : curl_(curl)
        , done_(std::move(done))
    {
    }
    ~LoopFetch()
    {
        // Only a transfer still registered with the multi is removed. Once OnTransferDone has run,
        // running_ is false and the handle is left alone.
        if (running_)
            curl_.Remove(handle_.get());
    }
    LoopFetch(const LoopFetch&) = delete;
    LoopFetch& operator=(const LoopFetch&) = delete;

    template <typename SetUp>
    bool Start(const ProbeConfig& config, SetUp setUp)
    {
        // The steps short-circuit in order. A failed init, setUp, ConnectInsideCurl or Add leaves
        // running_ false, so the destructor never removes a handle the multi did not take.
        handle_.reset(curl_easy_init());
        running_ = handle_ && setUp(handle_.get()) && ConnectInsideCurl(handle_.get(), config) &&
                   curl_.Add(handle_.get(), *this);
        return running_;
    }

private:
    void OnTransferDone(CURLcode result) override
    {
        // Cleared before done_ runs, so if the callback leads to this fetch's destruction, the
        // destructor skips Remove for a finished transfer.
        running_ = false;
        done_(handle_.get(), result);
    }

    CurlMulti& curl_;
    Done done_;
    CurlHandle handle_;
    bool running_ = false;
};

// The judge asked through a proxy that passed.
class LoopJudge final {
public:
    using Done = std::function<void(const JudgeAnswer&)>;

    LoopJudge(CurlMulti& curl, Done done)
        : fetch_(curl, [this, done = std::move(done)](CURL* handle, CURLcode result) {
            // The lambda reads transfer_ through this. Declaring transfer_ before fetch_ builds it
            // first and destroys it after the fetch that fills it.
            done(ReadJudgeAnswer(handle, result, transfer_));
        })
    {
    }

    bool Start(const ProbeConfig& config, const ProxyServer& record, const std::string& url)
    {
        // setUp runs inside LoopFetch::Start before it returns, so capturing config, record and
        // url by reference only needs them alive for this call.
        return fetch_.Start(config, [&](CURL* handle) {
            return SetUpJudgeThroughProxy(handle, config, record, url, transfer_);
        });
    }

private:
    JudgeTransfer transfer_;
    LoopFetch fetch_;
};

// The user's target asked through a proxy that passed its verify page.
class LoopTarget final {
public:
    using Done = std::function<void(const CheckVerdict&)>;

    LoopTarget(CurlMulti& curl, const TargetCheck& target, Done done)
        : target_(target)
        , fetch_(curl, [this, done = std::move(done)](CURL* handle, CURLcode result) {
            done(ReadTargetAnswer(handle, result, target_, transfer_));
        })
    {
    }

    bool Start(const ProbeConfig& config, const ProxyServer& record)
    {
        return fetch_.Start(config, [&](CURL* handle) {
            return SetUpTargetThroughProxy(handle, config, record, target_, transfer_);
        });
    }

private:
    // A reference: the TargetCheck passed in must outlive this object and its fetch callback.
    const TargetCheck& target_;
    TargetTransfer transfer_;
    LoopFetch fetch_;
};

// The end-to-end fetch over the socket the loop connected, then the judge.
class EndToEndLoopCheck final : public SocketProbe, private CurlTransfer {
public:
    EndToEndLoopCheck(const ProbeConfig& config, const TrustRun& trust, ProxyServer record,
                      JobContext& context, TrustedVerdict verdict)
        : SocketProbe(config, std::move(record), context,
                      [this](ProxyServer& ended, bool works) { Deliver(ended, works); })
        , trust_(trust)
        , verdict_(std::move(verdict))
    {
    }
    ~EndToEndLoopCheck() override
    {
        // The target and judge fetches are destroyed first, so they leave the multi. Then this
        // check's own handle is removed, and a descriptor libcurl never took is closed.
        judge_.reset();
        target_.reset();
        if (running_)
            context_.curl.Remove(handle_.get());
        CloseUntaken();
    }

private:
    void OnConnected() override
    {
        // From here this object owns the connected descriptor through handOver until libcurl takes
        // it.
        const int fd = ReleaseSocket();
        handle_.reset(curl_easy_init());
        const bool ready = handle_ && SetUpEndToEnd(handle_.get(), config_, record_, transfer_) &&
                           UseConnectedSocket(handle_.get(), transfer_.route, fd, RemainingMs());
        // The verify page follows the route. FTP has none, an HttpTunnel route uses the https
        // page, and every other route uses the http page.
        const TrustRun::VerifyPage* page = transfer_.route.kind == ProxyKind::Ftp ? nullptr
                                           : transfer_.route.kind == ProxyKind::HttpTunnel
                                               ? &trust_.httpsPage
                                               : &trust_.httpPage;
        if (page) {
            transfer_.reference = page->stable ? &*page->stable : nullptr;
            transfer_.verifiesDirectly = page->verifiesDirectly;
            transfer_.openDirectly = page->fetchedDirectly;
        }
        // Set even when setup failed, so the CloseUntaken below closes the descriptor instead of
        // leaking it.
        transfer_.route.connect.handOver = fd;
        transfer_.startTick = start_;
        if (!ready || !context_.curl.Add(handle_.get(), *this)) {
            CloseUntaken();
            result_.verdict = CheckVerdict{ProxyStatus::NotConnected, CheckFailure::Unsupported,
                                           "the check could not be set up"};
            return Leave();
        }
        running_ = true;
    }

    // After the handover libcurl drives the socket, so readiness events have nothing to do here.
    void OnReady(std::uint32_t) override {}

    // libcurl's own timeout is the same; this one ends the check should libcurl miss it. The
    // judge, too, must answer within the check timeout.
    void OnBudgetSpent() override
    {
        // A pending target is ended first and fails the proxy. A pending judge is dropped, but the
        // proxy still counts as working. Otherwise the fetch itself timed out.
        if (targetRunning_) {
            targetRunning_ = false;
            target_.reset();
            TakeTargetVerdict(TargetTimedOut(), result_);
            record_.status = result_.verdict.status;
            return Finish(false);
        }
        if (judge_) {
            judge_.reset();
            return Finish(true);
        }
        // Removing the handle and passing CURLE_OPERATION_TIMEDOUT sends a missed timeout down the
        // same path as one libcurl reports.
        context_.curl.Remove(handle_.get());
        running_ = false;
        OnTransferDone(CURLE_OPERATION_TIMEDOUT);
    }

    void OnTransferDone(CURLcode result) override
    {
        running_ = false;
        // Closes the handed-over descriptor unless handOver is already -1.
        CloseUntaken();
        result_.verdict = JudgeEndToEnd(handle_.get(), result, transfer_);
        record_.status = result_.verdict.status;
        if (!result_.verdict.Working())
            return Finish(false);
        // Without a user target, the judge follows the verify page at once.
        if (!trust_.target)
            return AskJudge();
        target_ = std::make_unique<LoopTarget>(context_.curl, *trust_.target,
                                               [this](const CheckVerdict& target) {
                                                   // Its fetch ends here; the judge may follow.
                                                   targetRunning_ = false;
                                                   TakeTargetVerdict(target, result_);
                                                   record_.status = result_.verdict.status;
                                                   if (!result_.verdict.Working())
                                                       return Finish(false);
                                                   AskJudge();
                                               });
        // Start returns false when the target fetch could not be registered. The verdict is then
        // set here, because no callback will come.
        targetRunning_ = target_->Start(config_, record_);
        if (!targetRunning_) {
            target_.reset();
            TakeTargetVerdict(CheckVerdict{ProxyStatus::NotConnected, CheckFailure::Unsupported,
                                           "fails the target (it could not be set up)"},
                              result_);
            record_.status = result_.verdict.status;
            Finish(false);
        }
    }

    void AskJudge()
    {
        // With no own address there is nothing for the judge to compare, so the passing verdict
        // stands.
        if (trust_.ownAddress.empty())
            return Finish(true);
        judge_ = std::make_unique<LoopJudge>(context_.curl, [this](const JudgeAnswer& answer) {
            TakeJudgeAnswer(trust_, answer, result_);
            Finish(true);
        });
        // A judge that cannot start leaves the proxy working, only without the judge's facts.
        if (!judge_->Start(config_, record_, trust_.judgeUrl)) {
            judge_.reset();
            Finish(true);
        }
    }

    void Deliver(ProxyServer& ended, bool works)
    {
        // SocketProbe calls this from Finish. On success the fetch time from the verdict becomes
        // the record's time.
        if (works) {
            ended.status = ProxyStatus::Working;
            ended.time = result_.verdict.seconds;
        } else if (result_.verdict.reason.empty()) {
            // Ended before the fetch: the connect to the proxy failed.
            result_.verdict = ConnectFailureVerdict(ConnectError());
        }
        result_.facts.reason = result_.verdict.reason;
        result_.facts.lastChecked = UnixNow();
        verdict_(ended, result_);
    }

    void CloseUntaken()
    {
        // -1 marks that no descriptor is held, so repeated calls close nothing twice.
        if (transfer_.route.connect.handOver >= 0)
            ::close(transfer_.route.connect.handOver);
        transfer_.route.connect.handOver = -1;
    }

    const TrustRun& trust_;
    TrustedVerdict verdict_;
    CurlHandle handle_;
    EndToEndTransfer transfer_;
    bool running_ = false;
    std::unique_ptr<LoopTarget> target_;
    bool targetRunning_ = false;
    std::unique_ptr<LoopJudge> judge_;
    TrustedResult result_;
};

// "Verify end to end" off: the probe the list's type takes, then the judge.
class ProbesThenJudge final : public JobItem {
public:
    ProbesThenJudge(const ProbeConfig& config, const TrustRun& trust, JobContext& context,
                    TrustedVerdict verdict)
        : config_(config)
        , trust_(trust)
        , context_(context)
        , inner_(context.monitor, context.lock, context.loop, context.curl, context.threadIndex,
                 innerFinished_)
        , verdict_(std::move(verdict))
    {
    }

    // False when it ended while starting.
    bool Start(ProxyServer record)
    {
        start_ = ProbeTick();
        probe_ =
            StartLoopProbe(config_, std::move(record), inner_,
                           [this](ProxyServer& probed, bool works) { OnProbed(probed, works); });
        // ended_ is set only by Conclude. True here means the probe reported, and any judge
        // finished or failed to start, before StartLoopProbe returned.
        return !ended_;
    }

private:
    void OnProbed(ProxyServer& probed, bool works)
    {
        // A copy, since probed belongs to the inner probe, which this item may outlive.
        record_ = probed;
        result_.verdict = VerdictOfProbes(record_, works);
        // The probes tell no reason, but one that used up the check timeout (silence, a drip)
        // would cost it again on a retry.
        if (!works && record_.status != ProxyStatus::NeedPassword &&
            ProbeTick() - start_ >= config_.checkTimeoutMs) {
            result_.verdict.failure = CheckFailure::TimedOut;
            result_.verdict.reason = "timed out";
        }
        if (works && !trust_.ownAddress.empty()) {
            judge_ = std::make_unique<LoopJudge>(context_.curl, [this](const JudgeAnswer& answer) {
                TakeJudgeAnswer(trust_, answer, result_);
                Conclude();
            });
            // Once the judge has started, its callback calls Conclude, so this call must not.
            if (judge_->Start(config_, record_, trust_.judgeUrl))
                return;
        }
        Conclude();
    }

    void Conclude()
    {
        ended_ = true;
        result_.facts.reason = result_.verdict.reason;
        result_.facts.lastChecked = UnixNow();
        verdict_(record_, result_);
        context_.Done();
    }

    const ProbeConfig& config_;
    const TrustRun& trust_;
    JobContext& context_;
    // Declared before inner_, which takes it by reference when constructed.
    std::vector<int> innerFinished_; // the inner probe's end, which this item reports itself
    JobContext inner_;
    TrustedVerdict verdict_;
    std::unique_ptr<JobItem> probe_;
    std::unique_ptr<LoopJudge> judge_;
    ProxyServer record_;
    TrustedResult result_;
    std::uint32_t start_ = 0;
    bool ended_ = false;
};

} // namespace

std::unique_ptr<JobItem> StartTrustedLoopCheck(const ProbeConfig& config, const TrustRun& trust,
                                               ProxyServer record, JobContext& context,
                                               TrustedVerdict verdict)
{
    if (!trust.options.endToEnd) {
        auto check = std::make_unique<ProbesThenJudge>(config, trust, context, std::move(verdict));
        if (!check->Start(std::move(record)))
            return nullptr;
        return check;
    }
    // A record whose kind cannot be worked out fails at once. The verdict and Done are given here,
    // and nullptr tells the caller it has ended.
    if (!ProxyKindOf(record)) {
        TrustedResult result;
        result.verdict = VerdictOfProbes(record, false);
        result.facts.reason = result.verdict.reason;
        result.facts.lastChecked = UnixNow();
        verdict(record, result);
        context.Done();
        return nullptr;
    }
    auto check = std::make_unique<EndToEndLoopCheck>(config, trust, std::move(record), context,
                                                     std::move(verdict));
    if (!check->Start())
        return nullptr;
    return check;
}

} // namespace tessival
