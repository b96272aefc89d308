#include "check/CheckRun.h"

#include "check/AnswerScanner.h"
#include "check/LoopProbes.h"
#include "check/Probes.h"
#include "check/TrustCheck.h"
#include "check/TrustLoopCheck.h"
#include "check/TypeDetectingCheck.h"
#include "core/RunResults.h"
#include "core/TessivalDoc.h"
#include "history/ReliabilityRanking.h"
#include "runs/JobMonitor.h"
#include "runs/JobRunner.h"
#include "store/TypeMarks.h"
#include "system/BrowserProxySettings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tessival {

namespace {

// Where the matching entries stand; each is copied out only when its probe starts, so a run
// holds a number per entry, not the entries.
std::vector<std::size_t> MatchingPositions(const ProxyStore& store, ProxyFilter filter)
{
    return store.Read([filter](const ProxyList& list) {
        std::vector<std::size_t> positions;
        ProxyServer entry;
        for (std::size_t i = 0; list.GetAt(i, entry); ++i) {
            if (MatchesFilter(entry, filter))
                positions.push_back(i);
        }
        return positions;
    });
}

std::vector<ProxyServer> AllEntries(const ProxyList& list)
{
    std::vector<ProxyServer> entries(list.Count());
    for (std::size_t i = 0; i < entries.size(); ++i)
        list.GetAt(i, entries[i]);
    return entries;
}

bool IsWorkingHttp(const ProxyServer& entry)
{
    return entry.type == "HTTP" && entry.status == ProxyStatus::Working;
}

// "Select the best N" and the browser proxy by the history's reliability score in place of
// the last check's time; the list keeps its order.
void RunReliabilityActions(ProxyStore& list, const CheckOptions& options, StoreDatabase& store,
                           BrowserProxySettings* browser, CheckRunResult& result)
{
    std::shared_ptr<StoreDatabase> unowned(&store, [](StoreDatabase*) {});
    const HistorySnapshot history = HistorySnapshot::Read(unowned);
    const std::vector<ProxyServer> entries = list.Read(AllEntries);
    if (options.autoSetBrowserProxy) {
        const auto best = MostReliable(entries, history, 1, IsWorkingHttp);
        if (!best.empty()) {
            result.browserProxy = AddressPortText(entries[best.front()]);
            if (browser)
                browser->SetBrowserProxy(result.browserProxy);
        }
    }
    if (options.autoSelectBest) {
        const auto best =
            MostReliable(entries, history, options.bestCount, [](const ProxyServer& entry) {
                return entry.status == ProxyStatus::Working;
            });
        for (const std::size_t position : best)
            list.SetTicked(position, 1);
    }
}

// After the run: its items' positions are in use no more, so the list may move.
void RunAutomaticActions(ProxyStore& list, const CheckOptions& options,
                         BrowserProxySettings* browser, const TrustRun* trust,
                         CheckRunResult& result)
{
    if (options.autoDeleteNotWorking)
        list.RemoveNotWorking();
    if (trust && trust->store && trust->history.bestBy == BestBy::Reliability) {
        RunReliabilityActions(list, options, *trust->store, browser, result);
        return;
    }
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

// "Remove after N consecutive failures": the entries that failed in this run and whose history
// now ends in at least N failures leave the list (their history stays).
std::uint64_t EvictFailing(ProxyStore& list, const TrustRun& trust,
                           const std::vector<ProxyServer>& failedNow)
{
    const std::uint32_t limit = trust.history.removeAfterFailures;
    if (limit == 0 || !trust.store || failedNow.empty())
        return 0;
    std::shared_ptr<StoreDatabase> unowned(trust.store, [](StoreDatabase*) {});
    const HistorySnapshot history = HistorySnapshot::Read(unowned);
    std::unordered_set<std::string> doomed;
    for (const ProxyServer& entry : failedNow) {
        const HistorySummary* summary = history.Find(entry);
        if (summary && summary->consecutiveFailures >= limit)
            doomed.insert(trust.store->EntryKey(entry));
    }
    if (doomed.empty())
        return 0;
    return list.RemoveIf([&](const ProxyServer& entry) {
        return entry.status != ProxyStatus::Working &&
               doomed.contains(trust.store->EntryKey(entry));
    });
}

// Failed entries wait here for another probe after the rest of the items, with the verdict
// they would keep should the run be stopped before the probe.
class RetryQueue final {
public:
    struct Waiting {
        std::uint64_t item;
        ProxyServer record;
        TrustedResult checked;
    };

    RetryQueue(std::size_t items, std::uint32_t retries)
        : retries_(retries)
        , attempts_(retries > 0 ? items : 0, 0)
    {
    }
    std::uint32_t Attempt(std::uint64_t item) const { return retries_ ? attempts_[item] : 0; }
    // True when the item gets another probe: its failure is not final yet.
    bool Retry(std::uint64_t item, const ProxyServer& record, const TrustedResult& checked)
    {
        if (Attempt(item) >= retries_ || !checked.verdict.WorthRetrying())
            return false;
        const std::lock_guard guard(mutex_);
        waiting_.push_back({item, record, checked});
        return true;
    }
    bool Next(std::uint64_t& item)
    {
        const std::lock_guard guard(mutex_);
        if (waiting_.empty())
            return false;
        item = waiting_.front().item;
        ++attempts_[item];
        waiting_.pop_front();
        return true;
    }
    // What still waits when the run stops: their failures are final after all.
    std::deque<Waiting> TakeWaiting()
    {
        const std::lock_guard guard(mutex_);
        return std::exchange(waiting_, {});
    }

private:
    std::uint32_t retries_;
    // Each item is probed on one loop at a time, so its count is never written from two.
    std::vector<std::uint8_t> attempts_;
    std::mutex mutex_;
    std::deque<Waiting> waiting_;
};

// Entries of unknown type that found theirs: each as it was keyed, and as it is now. They
// change the list's keys, and may merge with an entry already there, so they go in after the
// run, when no item's position is in use any more.
class DetectedTypes final {
public:
    void Add(const ProxyServer& bare, const ProxyServer& record)
    {
        const std::lock_guard guard(mutex_);
        changes_.emplace_back(bare, record);
    }
    std::size_t Count() const { return changes_.size(); }
    // Into the list, and the marks of the entries as they were keyed out of the database.
    // Returns how many merged with an entry of their new key.
    std::uint64_t Apply(ProxyStore& list, StoreDatabase& store)
    {
        if (changes_.empty())
            return 0;
        const std::size_t merged = list.Retype(changes_);
        std::vector<ProxyServer> keyed;
        keyed.reserve(changes_.size());
        for (const auto& change : changes_)
            keyed.push_back(change.first);
        ForgetTypeUnknown(store, keyed);
        return merged;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<ProxyServer, ProxyServer>> changes_;
};

// The entries whose final verdict in this run was a failure.
class FailedEntries final {
public:
    void Add(const ProxyServer& entry)
    {
        const std::lock_guard guard(mutex_);
        entries_.push_back(entry);
    }
    std::vector<ProxyServer> Take() { return std::move(entries_); }

private:
    std::mutex mutex_;
    std::vector<ProxyServer> entries_;
};

HistoryCheck CheckOf(const ProxyServer& record, const TrustedResult& checked, std::uint32_t attempt)
{
    HistoryCheck check;
    check.checkedAt = checked.facts.lastChecked;
    check.status = record.status;
    check.seconds = checked.verdict.Working() ? record.time : 0.0;
    check.reason = checked.facts.reason;
    check.level = checked.facts.level;
    check.exitAddress = checked.facts.exitAddress;
    check.attempt = attempt;
    return check;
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

// The run over `chosen` positions, or over the entries matching `filter` when there are none.
CheckRunResult RunCheck(CTessivalDoc& doc, const std::vector<std::size_t>* chosen,
                        ProxyFilter filter, JobMonitor& monitor, BrowserProxySettings* browser,
                        const std::string& caBundle, TrustRun* trust)
{
    CheckRunResult result;
    const RunGate::Pass pass(doc.Runs(), [&monitor] { monitor.RequestStop(); });
    if (!pass.Held())
        return result;

    ProxyStore& list = doc.Store();
    // Fixed at the start: entries whose status changes during the run are still probed once.
    const std::vector<std::size_t> items = chosen ? *chosen : MatchingPositions(list, filter);
    const CheckOptions options = doc.GetCheckOptions();
    const ActiveCheckSet checks = doc.ActiveChecks();
    result.items = items.size();

    ProbeConfig config;
    config.caBundle = caBundle;
    std::atomic<std::uint64_t> working{0};
    std::atomic<std::uint64_t> failed{0};
    // Without its tables the history is left out, never the facts written beside it.
    const bool keepHistory = trust && trust->store && CreateHistoryTables(*trust->store);
    FactBatch facts(trust ? trust->store : nullptr, 512, keepHistory ? &trust->history : nullptr);
    RetryQueue retries(items.size(), trust ? trust->history.retries : 0);
    FailedEntries failedNow;
    LevelCounts levels;
    // Entries of unknown type are tried as each type end to end, whatever the option says.
    TypeMarkSnapshot unknownTypes;
    std::optional<TrustRun> detecting;
    DetectedTypes detected;
    if (trust && trust->store && trust->options.detectType) {
        std::shared_ptr<StoreDatabase> unowned(trust->store, [](StoreDatabase*) {});
        unknownTypes = TypeMarkSnapshot::Read(unowned);
    }

    JobSpec spec;
    spec.title = "Checking Proxy Servers";
    spec.kind = RunKind::Check;
    spec.itemCount = items.size();
    spec.threads = options.threads;
    spec.rangeHigh = items.size();
    spec.itemSeconds =
        (static_cast<double>(options.connectTimeoutMs) + options.checkTimeoutMs) / 1000.0;
    spec.prepare = [&] {
        if (!PrepareProbes(options.connectTimeoutMs, options.checkTimeoutMs, checks, config))
            return false;
        config.httpVerifyPattern = std::make_shared<const SearchPattern>(config.httpVerifyString);
        config.httpsVerifyPattern = std::make_shared<const SearchPattern>(config.httpsVerifyString);
        if (trust && !PrepareTrust(config, *trust, result.trustNote, &result.pageNotes))
            monitor.AddInfoLine(result.trustNote);
        for (const std::string& note : result.pageNotes)
            monitor.AddInfoLine(note);
        if (!unknownTypes.Empty()) {
            detecting = *trust;
            detecting->options.endToEnd = true;
        }
        return true;
    };
    // Raw probes hold one descriptor; libcurl may open a second one for a redirect. Finding a
    // type holds two greetings and two checks at most.
    spec.descriptorsPerItem = unknownTypes.Empty() ? 2 : 4;
    // Verdicts wait in the sink and go into the list in batches, at each flush.
    RunResults results(list);
    // An entry's final verdict in this run.
    const auto conclude = [&](ProxyServer& record, const TrustedResult& checked,
                              std::uint32_t attempt) {
        // With the option off the log reads as the probes' own always did.
        Report(monitor, AddressPortTypeText(record), checked.verdict.Working(),
               trust->options.endToEnd ? checked.verdict.reason : std::string(), working, failed);
        levels.Count(checked.level);
        facts.Add(record, checked.facts, CheckOf(record, checked, attempt));
        if (!checked.verdict.Working())
            failedNow.Add(record);
        results.SetResult(record);
    };
    const auto concludeDetected = [&](const ProxyServer& bare, ProxyServer& record,
                                      const TrustedResult& checked, bool decided) {
        Report(monitor, AddressPortTypeText(record), checked.verdict.Working(),
               checked.verdict.reason, working, failed);
        levels.Count(checked.level);
        facts.Add(record, checked.facts, CheckOf(record, checked, 0));
        if (!checked.verdict.Working())
            failedNow.Add(record);
        if (decided) {
            monitor.AddInfoLine("Proxy Server: " + AddressPortText(record) + " is " + record.type);
            detected.Add(bare, record);
            return;
        }
        results.SetResult(record);
    };
    spec.start = [&](std::uint64_t item, JobContext& context) {
        ProxyServer copy;
        list.GetAt(items[item], copy);
        std::string text = AddressPortTypeText(copy);
        const std::uint32_t attempt = retries.Attempt(item);
        context.monitor.AddThreadLine(context.threadIndex, text);
        if (detecting && unknownTypes.Marked(copy)) {
            context.monitor.AddInfoLine("Starting to Check Proxy Server: " + text + " (" +
                                        std::string(kTypeUnknownText) + ")");
            return StartTypeDetectingCheck(config, *detecting, std::move(copy), context,
                                           concludeDetected);
        }
        context.monitor.AddInfoLine(attempt == 0 ? "Starting to Check Proxy Server: " + text
                                                 : "Checking Proxy Server again: " + text);
        if (trust)
            return StartTrustedLoopCheck(
                config, *trust, std::move(copy), context,
                [&, item, attempt](ProxyServer& record, const TrustedResult& checked) {
                    // A failure that gets another probe is not the entry's verdict yet.
                    if (!checked.verdict.Working() && !monitor.IsStopRequested() &&
                        retries.Retry(item, record, checked))
                        return;
                    conclude(record, checked, attempt);
                });
        return StartLoopProbe(
            config, std::move(copy), context,
            [&, &monitor = context.monitor, text = std::move(text)](ProxyServer& record, bool ok) {
                Report(monitor, text, ok, {}, working, failed);
                results.SetResult(record);
            });
    };
    spec.again = [&retries](std::uint64_t& item) { return retries.Next(item); };
    spec.flush = [&] {
        if (monitor.IsStopRequested()) {
            for (RetryQueue::Waiting& waiting : retries.TakeWaiting())
                conclude(waiting.record, waiting.checked, retries.Attempt(waiting.item));
        }
        results.Flush();
        facts.Flush(); // to the writer: what came since the last flush
    };

    const auto start = std::chrono::steady_clock::now();
    if (!RunJob(monitor, spec))
        return result;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FinishProbes(config);
    // Everything written before the run ends: what follows reads it, and so may the next process.
    if (!facts.Finish() && result.trustNote.empty())
        result.trustNote = "the facts of this check could not be written to the database";
    result.transparent = levels.transparent;
    result.anonymous = levels.anonymous;
    result.elite = levels.elite;
    result.started = true;
    result.stopped = monitor.IsStopRequested();
    result.working = working;
    result.failed = failed;
    result.checked = result.working + result.failed;
    result.typesFound = detected.Count();
    if (trust && trust->store)
        result.mergedByType = detected.Apply(list, *trust->store);

    if (keepHistory) {
        result.evicted = EvictFailing(list, *trust, failedNow.Take());
        result.removeAfterFailures = trust->history.removeAfterFailures;
        if (!PruneHistoryByAge(*trust->store, trust->history, UnixNow()) &&
            result.trustNote.empty())
            result.trustNote = "the history of old checks could not be pruned";
    }
    // Also after Stop: what was checked counts.
    RunAutomaticActions(list, options, browser, trust, result);
    return result;
}

} // namespace

CheckRunResult StartCheckRun(CTessivalDoc& doc, ProxyFilter filter, JobMonitor& monitor,
                             BrowserProxySettings* browser, const std::string& caBundle,
                             TrustRun* trust)
{
    return RunCheck(doc, nullptr, filter, monitor, browser, caBundle, trust);
}

CheckRunResult StartCheckRunAt(CTessivalDoc& doc, std::vector<std::size_t> positions,
                               JobMonitor& monitor, BrowserProxySettings* browser,
                               const std::string& caBundle, TrustRun* trust)
{
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    positions.erase(std::lower_bound(positions.begin(), positions.end(), doc.Store().Count()),
                    positions.end());
    return RunCheck(doc, &positions, ProxyFilter::All, monitor, browser, caBundle, trust);
}

} // namespace tessival
