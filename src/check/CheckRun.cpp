#include "check/CheckRun.h"

#include "check/AnswerScanner.h"
#include "check/JobMonitor.h"
#include "check/JobRunner.h"
#include "check/LoopProbes.h"
#include "check/Probes.h"
#include "check/TrustCheck.h"
#include "check/TrustLoopCheck.h"
#include "core/TessivalDoc.h"
#include "system/BrowserProxySettings.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace tessival {

namespace {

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

// The monitor's lines and bars for one entry's verdict; with the options beside the settings
// file, a failure also says why.
void Report(JobMonitor& monitor, const std::string& text, bool works, const std::string& reason,
            std::atomic<std::uint64_t>& working, std::atomic<std::uint64_t>& failed)
{
    monitor.StepCompleted(1);
    if (works) {
        ++working;
        monitor.StepSuccess(1);
        monitor.AddInfoLine("Proxy Server: " + text + " available");
    } else {
        ++failed;
        monitor.StepFailed(1);
        monitor.AddInfoLine("Proxy Server: " + text + " unavailable" +
                            (reason.empty() ? "" : " (" + reason + ")"));
    }
}

// Proxies that passed, by the judge's level; the run's loops count from their threads.
struct LevelCounts {
    std::atomic<std::uint64_t> transparent{0};
    std::atomic<std::uint64_t> anonymous{0};
    std::atomic<std::uint64_t> elite{0};

    void Count(AnonymityLevel level)
    {
        switch (level) {
        case AnonymityLevel::Transparent:
            ++transparent;
            break;
        case AnonymityLevel::Anonymous:
            ++anonymous;
            break;
        case AnonymityLevel::Elite:
            ++elite;
            break;
        case AnonymityLevel::Unknown:
            break;
        }
    }
};

} // namespace

CheckRunResult StartCheckRun(CTessivalDoc& doc, ProxyFilter filter, JobMonitor& monitor,
                             BrowserProxySettings* browser, const std::string& caBundle,
                             TrustRun* trust)
{
    CheckRunResult result;
    const RunGate::Pass pass(doc.Runs(), [&monitor] { monitor.RequestStop(); });
    if (!pass.Held())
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
    FactBatch facts(trust ? trust->store : nullptr);
    LevelCounts levels;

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
        if (trust && !PrepareTrust(config, *trust, result.trustNote))
            monitor.AddInfoLine(result.trustNote);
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
        if (trust)
            return StartTrustedLoopCheck(
                config, *trust, std::move(copy), context,
                [&, &monitor = context.monitor,
                 text = std::move(text)](ProxyServer& record, const TrustedResult& checked) {
                    // With the option off the log reads as the probes' own always did.
                    Report(monitor, text, checked.verdict.Working(),
                           trust->options.endToEnd ? checked.verdict.reason : std::string(),
                           working, failed);
                    levels.Count(checked.level);
                    facts.Add(record, checked.facts);
                    results.Add(record);
                });
        return StartLoopProbe(
            config, std::move(copy), context,
            [&, &monitor = context.monitor, text = std::move(text)](ProxyServer& record, bool ok) {
                Report(monitor, text, ok, {}, working, failed);
                results.Add(record);
            });
    };
    spec.flush = [&results, &facts] {
        results.Write();
        facts.Flush(); // one transaction for what came since the last flush
    };

    const auto start = std::chrono::steady_clock::now();
    if (!RunJob(monitor, spec))
        return result;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FinishProbes(config);
    if (!facts.Flush() && result.trustNote.empty())
        result.trustNote = "the facts of this check could not be written to the database";
    result.transparent = levels.transparent;
    result.anonymous = levels.anonymous;
    result.elite = levels.elite;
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
