#include "check/CheckVerdict.h"
#include "check/LoopProbes.h"
#include "check/Probes.h"
#include "check/TrustLoopCheck.h"
#include "engine/CurlGlobal.h"
#include "engine/CurlMulti.h"
#include "engine/EventLoop.h"
#include "runs/JobMonitor.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessival {

namespace {

// Linux has no dial-up state to ask about: a connection can always be attempted.
bool CanAttemptConnect()
{
    return true;
}

// Nobody watches a probe that runs on its own.
class UnwatchedMonitor final : public JobMonitor {
public:
    void SetTitle(const std::string&) override {}
    void SetThreadCount(int) override {}
    void SetRange(std::uint64_t, std::uint64_t) override {}
    void ShowModal() override {}
    bool IsReady() override { return true; }
    bool IsStopRequested() override { return false; }
    bool AddThreadLine(int, const std::string&) override { return true; }
    bool AddInfoLine(const std::string&) override { return true; }
    bool StepCompleted(std::uint32_t) override { return true; }
    bool StepSuccess(std::uint32_t) override { return true; }
    bool StepFailed(std::uint32_t) override { return true; }
    bool ThreadFinished() override { return true; }
};

// Runs the one item `start` begins on a loop of its own until it ends; the item bounds its
// own time (its connect and check timeouts). False when no loop could be had.
bool RunAlone(const std::function<std::unique_ptr<JobItem>(JobContext&)>& start)
{
    EventLoop loop;
    CurlMulti curl(loop);
    if (!loop.Valid() || !curl.Valid())
        return false;
    UnwatchedMonitor monitor;
    std::mutex lock;
    std::vector<int> finished;
    JobContext context(monitor, lock, loop, curl, 0, finished);
    const std::unique_ptr<JobItem> item = start(context);
    while (item && finished.empty())
        loop.RunOnce(std::chrono::milliseconds(100));
    return true;
}

} // namespace

bool PrepareProbes(std::uint32_t connectTimeoutMs, std::uint32_t checkTimeoutMs,
                   const ActiveCheckSet& checks, ProbeConfig& config)
{
    if (!CanAttemptConnect())
        return false;
    config.connectTimeoutMs = connectTimeoutMs;
    config.checkTimeoutMs = checkTimeoutMs;
    config.httpVerifyUrl = checks.httpVerifyUrl;
    config.httpVerifyString = checks.httpVerifyString;
    config.httpsVerifyUrl = checks.httpsVerifyUrl;
    config.httpsVerifyString = checks.httpsVerifyString;
    if (!ParseVerifyUrl(VerifyProtocol::Http, checks.httpVerifyUrl, config.httpTarget) ||
        !ParseVerifyUrl(VerifyProtocol::Https, checks.httpsVerifyUrl, config.httpsTarget) ||
        !ParseVerifyUrl(VerifyProtocol::Ftp, checks.ftpVerifyUrl, config.ftpTarget))
        return false;
    // POSIX sockets need no start; the internet library needs its one-time global set-up.
    return StartCurlGlobal();
}

void FinishProbes(ProbeConfig&)
{
    // Nothing to stop: sockets need no library, and libcurl's global state stays for the
    // process (tearing it down is unsafe while any other thread might still use libcurl).
}

ProbeKind ChooseProbe(const ProxyServer& record)
{
    std::string type = record.type;
    for (char& c : type) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (type == "HTTP") {
        if (!record.user.empty() || !record.password.empty())
            return ProbeKind::HttpInternet;
        return ProbeKind::HttpRaw;
    }
    if (type == "HTTPS")
        return ProbeKind::HttpsInternet;
    if (type == "FTP")
        return ProbeKind::FtpInternet;
    if (type == "SOCKS4")
        return ProbeKind::Connect;
    if (type == "SOCKS5")
        return ProbeKind::Socks5;
    return ProbeKind::None;
}

CheckVerdict VerdictOfProbes(const ProxyServer& record, bool works)
{
    CheckVerdict verdict;
    verdict.status = record.status;
    verdict.seconds = works ? record.time : 0.0;
    if (works)
        return verdict;
    if (!ProxyKindOf(record)) {
        verdict.failure = CheckFailure::Unsupported;
        verdict.reason = "no check for this type";
    } else if (record.status == ProxyStatus::NotMatched) {
        verdict.failure = CheckFailure::StringMissing;
        verdict.reason = "verify string missing";
    } else {
        verdict.failure = CheckFailure::NoAnswer;
        verdict.reason = "not connected";
    }
    return verdict;
}

bool ProbeProxy(const ProbeConfig& config, ProxyServer& record, CheckVerdict& verdict)
{
    bool heard = false;
    const auto hear = [&](ProxyServer& judged, const CheckVerdict& told) {
        heard = true;
        record.status = judged.status;
        if (told.Working())
            record.time = told.seconds;
        verdict = told;
    };
    bool ran = false;
    if (config.endToEnd) {
        // The run's end-to-end check without its judge, page comparison or target.
        TrustRun trust;
        trust.options.endToEnd = true;
        ran = RunAlone([&](JobContext& context) {
            return StartTrustedLoopCheck(config, trust, record, context,
                                         [&](ProxyServer& judged, const TrustedResult& result) {
                                             hear(judged, result.verdict);
                                         });
        });
    } else {
        ran = RunAlone([&](JobContext& context) {
            return StartLoopProbe(config, record, context, [&](ProxyServer& judged, bool works) {
                hear(judged, VerdictOfProbes(judged, works));
            });
        });
    }
    if (!ran || !heard) {
        verdict = VerdictOfProbes(record, false);
        return false;
    }
    return verdict.Working();
}

bool ProbeProxy(const ProbeConfig& config, ProxyServer& record)
{
    CheckVerdict verdict;
    return ProbeProxy(config, record, verdict);
}

} // namespace tessival
