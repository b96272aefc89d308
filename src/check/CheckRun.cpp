#include "check/CheckRun.h"

#include "check/AnswerScanner.h"
#include "check/JobMonitor.h"
#include "check/JobRunner.h"
#include "check/LoopProbes.h"
#include "check/Probes.h"
#include "core/TessivalDoc.h"
#include "system/BrowserProxySettings.h"

#include <atomic>
#include <chrono>
#include <vector>

namespace tessival {

namespace {

std::atomic<bool> runActive{false};

class ActiveRun final {
public:
    ActiveRun()
        : owner_(!runActive.exchange(true))
    {
    }
    ~ActiveRun()
    {
        if (owner_)
            runActive = false;
    }
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;

    bool Owner() const { return owner_; }

private:
    bool owner_;
};

// Where the matching entries stand; each is copied out only when its probe starts, so a run
// holds a number per entry, not the entries.
std::vector<std::size_t> MatchingPositions(const CTessivalDoc& doc, ProxyFilter filter)
{
    const std::lock_guard guard(doc.Mutex());
    const ProxyList& list = doc.Proxies();
    std::vector<std::size_t> positions;
    ProxyServer entry;
    for (std::size_t i = 0; list.GetAt(i, entry); ++i) {
        if (MatchesFilter(entry, filter))
            positions.push_back(i);
    }
    return positions;
}

// Verdicts wait here and go into the list in batches, under the locks once per batch.
class ResultBatch final {
public:
    explicit ResultBatch(CTessivalDoc& doc)
        : doc_(doc)
    {
    }
    void Add(const ProxyServer& record)
    {
        const std::lock_guard guard(mutex_);
        pending_.push_back(record);
    }
    void Write()
    {
        std::vector<ProxyServer> batch;
        {
            const std::lock_guard guard(mutex_);
            batch.swap(pending_);
        }
        if (batch.empty())
            return;
        const std::lock_guard listGuard(doc_.Mutex());
        for (const ProxyServer& record : batch)
            doc_.Proxies().UpdateResult(record);
    }

private:
    CTessivalDoc& doc_;
    std::mutex mutex_; // the run's loops add from their threads
    std::vector<ProxyServer> pending_;
};

void RunAutomaticActions(CTessivalDoc& doc, const CheckOptions& options,
                         BrowserProxySettings* browser, CheckRunResult& result)
{
    const std::lock_guard guard(doc.Mutex());
    ProxyList& list = doc.Proxies();
    if (options.autoDeleteNotWorking)
        list.RemoveNotWorking();
    if (options.autoSetBrowserProxy) {
        ProxyServer fastest;
        if (list.FindFastestHttp(fastest)) {
            result.browserProxy = AddressPortText(fastest);
            // A refusal leaves the settings as they were; nobody is told.
            if (browser)
                browser->SetBrowserProxy(result.browserProxy);
        }
    }
    if (options.autoSelectBest)
        list.TickFastest(options.bestCount);
}

} // namespace

bool IsCheckRunActive()
{
    return runActive;
}

CheckRunResult StartCheckRun(CTessivalDoc& doc, ProxyFilter filter, JobMonitor& monitor,
                             BrowserProxySettings* browser, const std::string& caBundle)
{
    CheckRunResult result;
    const ActiveRun active;
    if (!active.Owner())
        return result;

    // Fixed at the start: entries whose status changes during the run are still probed once.
    const std::vector<std::size_t> items = MatchingPositions(doc, filter);
    const CheckOptions options = doc.GetCheckOptions();
    const ActiveCheckSet checks = doc.ActiveChecks();
    result.items = items.size();

    ProbeConfig config;
    config.caBundle = caBundle;
    std::atomic<std::uint64_t> working{0};
    std::atomic<std::uint64_t> failed{0};

    JobSpec spec;
    spec.title = "Checking Proxy Servers";
    spec.itemCount = items.size();
    spec.threads = options.threads;
    spec.rangeHigh = items.size();
    spec.prepare = [&] {
        if (!PrepareProbes(options.connectTimeoutMs, options.checkTimeoutMs, checks, config))
            return false;
        config.httpVerifyPattern = std::make_shared<const SearchPattern>(config.httpVerifyString);
        config.httpsVerifyPattern = std::make_shared<const SearchPattern>(config.httpsVerifyString);
        return true;
    };
    // Raw probes hold one descriptor; libcurl may open a second one for a redirect.
    spec.descriptorsPerItem = 2;
    ResultBatch results(doc);
    spec.start = [&](std::uint64_t item, JobContext& context) {
        ProxyServer copy;
        {
            const std::lock_guard guard(doc.Mutex());
            doc.Proxies().GetAt(items[item], copy);
        }
        std::string text = AddressPortTypeText(copy);
        context.monitor.AddThreadLine(context.threadIndex, text);
        context.monitor.AddInfoLine("Starting to Check Proxy Server: " + text);
        return StartLoopProbe(
            config, std::move(copy), context,
            [&, &monitor = context.monitor, text = std::move(text)](ProxyServer& record, bool ok) {
                monitor.StepCompleted(1);
                if (ok) {
                    ++working;
                    monitor.StepSuccess(1);
                    monitor.AddInfoLine("Proxy Server: " + text + " available");
                } else {
                    ++failed;
                    monitor.StepFailed(1);
                    monitor.AddInfoLine("Proxy Server: " + text + " unavailable");
                }
                results.Add(record);
            });
    };
    spec.flush = [&results] { results.Write(); };

    const auto start = std::chrono::steady_clock::now();
    if (!RunJob(monitor, spec))
        return result;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FinishProbes(config);
    result.started = true;
    result.stopped = monitor.IsStopRequested();
    result.working = working;
    result.failed = failed;
    result.checked = result.working + result.failed;

    // Also after Stop: what was checked counts.
    RunAutomaticActions(doc, options, browser, result);
    doc.RefreshView();
    return result;
}

} // namespace tessival
