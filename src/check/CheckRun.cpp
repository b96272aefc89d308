#include "check/CheckRun.h"

#include "check/JobMonitor.h"
#include "check/JobRunner.h"
#include "check/Probes.h"
#include "check/TrustCheck.h"
#include "core/TessivalDoc.h"
#include "system/BrowserProxySettings.h"

#include <atomic>
#include <chrono>
#include <mutex>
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

std::vector<ProxyServer> MatchingEntries(const CTessivalDoc& doc, ProxyFilter filter)
{
    const std::lock_guard guard(doc.Mutex());
    const ProxyList& list = doc.Proxies();
    std::vector<ProxyServer> items;
    ProxyServer entry;
    for (std::size_t i = 0; list.GetAt(i, entry); ++i) {
        if (MatchesFilter(entry, filter))
            items.push_back(entry);
    }
    return items;
}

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

// One entry checked with the options beside the settings file: its reason and judge's facts
// go to the batch, its level into the counts.
bool CheckWithTrust(const ProbeConfig& config, const TrustRun& trust, ProxyServer& copy,
                    FactBatch& facts, std::string& reason, CheckRunResult& result,
                    std::mutex& countLock)
{
    TrustedResult checked = CheckTrusted(config, trust, copy);
    reason = checked.verdict.reason;
    facts.Add(copy, std::move(checked.facts));
    if (checked.level != AnonymityLevel::Unknown) {
        const std::lock_guard guard(countLock);
        ++(checked.level == AnonymityLevel::Transparent ? result.transparent
           : checked.level == AnonymityLevel::Anonymous ? result.anonymous
                                                        : result.elite);
    }
    return checked.verdict.Working();
}

} // namespace

bool IsCheckRunActive()
{
    return runActive;
}

CheckRunResult StartCheckRun(CTessivalDoc& doc, ProxyFilter filter, JobMonitor& monitor,
                             BrowserProxySettings* browser, const std::string& caBundle,
                             TrustRun* trust)
{
    CheckRunResult result;
    const ActiveRun active;
    if (!active.Owner())
        return result;

    // Fixed at the start: entries whose status changes during the run are still probed once.
    const std::vector<ProxyServer> items = MatchingEntries(doc, filter);
    const CheckOptions options = doc.GetCheckOptions();
    const ActiveCheckSet checks = doc.ActiveChecks();
    result.items = items.size();

    ProbeConfig config;
    config.caBundle = caBundle;
    std::atomic<std::uint64_t> working{0};
    std::atomic<std::uint64_t> failed{0};
    FactBatch facts(trust ? trust->store : nullptr);
    std::mutex countLock;

    JobSpec spec;
    spec.title = "Checking Proxy Servers";
    spec.itemCount = items.size();
    spec.threads = options.threads;
    spec.rangeHigh = items.size();
    spec.prepare = [&] {
        if (!PrepareProbes(options.connectTimeoutMs, options.checkTimeoutMs, checks, config))
            return false;
        if (trust && !PrepareTrust(config, *trust, result.trustNote))
            monitor.AddInfoLine(result.trustNote);
        return true;
    };
    spec.work = [&](std::uint64_t item, JobContext& context) {
        ProxyServer copy = items[item];
        const std::string text = AddressPortTypeText(copy);
        context.monitor.AddThreadLine(context.threadIndex, text);
        context.monitor.AddInfoLine("Starting to Check Proxy Server: " + text);
        std::string reason;
        const bool ok = trust
                            ? CheckWithTrust(config, *trust, copy, facts, reason, result, countLock)
                            : ProbeProxy(config, copy);
        context.monitor.StepCompleted(1);
        if (ok) {
            ++working;
            context.monitor.StepSuccess(1);
            context.monitor.AddInfoLine("Proxy Server: " + text + " available");
        } else {
            ++failed;
            context.monitor.StepFailed(1);
            context.monitor.AddInfoLine("Proxy Server: " + text + " unavailable" +
                                        (reason.empty() ? "" : " (" + reason + ")"));
        }
        const std::lock_guard runLock(context.lock);
        const std::lock_guard listLock(doc.Mutex());
        doc.Proxies().UpdateResult(copy);
    };

    const auto start = std::chrono::steady_clock::now();
    if (!RunJob(monitor, spec))
        return result;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FinishProbes(config);
    if (!facts.Flush() && result.trustNote.empty())
        result.trustNote = "the facts of this check could not be written to the database";
    result.started = true;
    result.working = working;
    result.failed = failed;
    result.checked = result.working + result.failed;

    // Also after Stop: what was checked counts.
    RunAutomaticActions(doc, options, browser, result);
    doc.RefreshView();
    return result;
}

} // namespace tessival
