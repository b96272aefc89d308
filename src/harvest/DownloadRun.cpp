#include "harvest/DownloadRun.h"

#include "core/RunResults.h"
#include "core/TessivalDoc.h"
#include "core/WebResourceList.h"
#include "engine/CurlMulti.h"
#include "engine/EventLoop.h"
#include "harvest/ExtractProxies.h"
#include "harvest/PageFetch.h"
#include "runs/JobMonitor.h"
#include "runs/JobRunner.h"

#include <atomic>
#include <functional>
#include <new>
#include <optional>
#include <unordered_set>
#include <vector>

namespace tessival {

namespace {

std::uint64_t DistinctKey(const ProxyServer& entry)
{
    std::uint64_t key = (std::uint64_t{entry.address} << 16) | entry.port;
    for (const std::string* text : {&entry.type, &entry.user, &entry.password})
        key = key * 1099511628211ULL ^ std::hash<std::string>{}(*text);
    return key;
}

// A page that broke off or ran out of time after its bytes began is read as far as it came;
// any other failure after an answer (a redirect that could not be followed) is the source's.
bool KeepsWhatArrived(CURLcode result)
{
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
        return true;
    default:
        return false;
    }
}

struct DownloadRunState {
    const WebResourceList& resources;
    RunResults& sink;
    DownloadInternet internet;
    std::string defaultType;
    std::size_t maxEntriesPerPage = kDefaultMaxEntriesPerPage;
    // The run's loops count from their threads.
    std::atomic<std::uint64_t> succeeded{0};
    std::atomic<std::uint64_t> failed{0};
    std::atomic<std::uint64_t> added{0};
    std::vector<ProxyServer>* untyped = nullptr; // written under the run's lock
    std::vector<PageReport> pages = {};          // each written by the page's own item only
    TypedFoundSink typedFound = {};              // called under the run's lock
};

// One web resource: its page is fetched on the run's loop and searched as its bytes arrive,
// the entries going into the list as they are found. The download timeout bounds the page
// from the connect on; a page that ends early, by a timeout or a broken connection, is still
// a page: what arrived counts. An answer with an HTTP error status is a failed page.
class PageDownload final : public JobItem, private CurlTransfer, private LoopTimer {
public:
    PageDownload(DownloadRunState& run, std::uint64_t row, JobContext& context)
        : run_(run)
        , name_(run.resources.At(row).name)
        , report_(run.pages.at(row))
        , context_(context)
        , sourceType_(SourceTypeMarker(run.resources.At(row)))
        , entries_(sourceType_.value_or(run.defaultType),
                   [this](const ProxyServer& entry, bool typed) {
                       if (overCap_)
                           return false;
                       if (!distinct_.insert(DistinctKey(entry)).second)
                           return true; // named on this page before
                       if (distinct_.size() > run_.maxEntriesPerPage) {
                           overCap_ = true;
                           return false;
                       }
                       // A page whose resource names the type types its bare entries.
                       found_.push_back({entry, typed || sourceType_.has_value()});
                       return true;
                   })
        , request_(run.internet, run.resources.At(row).url, [this](std::string_view piece) {
            // Stop ends the transfer at its next bytes, however fast they come.
            if (context_.monitor.IsStopRequested())
                return false;
            entries_.Feed(piece);
            AddFound();
            return !overCap_;
        })
    {
    }
    ~PageDownload() override
    {
        if (running_)
            context_.curl.Remove(request_.Handle());
    }
    PageDownload(const PageDownload&) = delete;
    PageDownload& operator=(const PageDownload&) = delete;

    // False when the page ended at once.
    bool Start()
    {
        if (request_.Ready()) {
            curl_easy_setopt(request_.Handle(), CURLOPT_PREREQFUNCTION, OnConnected);
            curl_easy_setopt(request_.Handle(), CURLOPT_PREREQDATA, this);
            running_ = context_.curl.Add(request_.Handle(), *this);
        }
        if (!running_) {
            Failed(request_.Ready() ? "the transfer could not start" : "out of memory");
            return false;
        }
        return true;
    }

    void KeepPartial() override
    {
        if (request_.OutOfMemory())
            return; // the text's state is not to be trusted after a failed allocation
        try {
            entries_.Finish();
            AddFound();
        } catch (const std::bad_alloc&) {
            // What went into the list before stays; the rest of the page is let go.
        }
    }

private:
    // The connection stands (for a redirect, again): the page's time runs from the first.
    static int OnConnected(void* self, char*, char*, int, int)
    {
        auto& page = *static_cast<PageDownload*>(self);
        if (!page.deadline_.Armed())
            page.deadline_.Set(page.context_.loop,
                               EventLoop::Clock::now() +
                                   std::chrono::milliseconds(page.run_.internet.downloadTimeoutMs));
        return CURL_PREREQFUNC_OK;
    }

    void OnTimer() override
    {
        context_.curl.Remove(request_.Handle());
        OnTransferDone(CURLE_OPERATION_TIMEDOUT);
    }

    void OnTransferDone(CURLcode result) override
    {
        running_ = false;
        deadline_.Cancel();
        // Stopped: the page is abandoned with what it found, as one still in flight is.
        if (context_.monitor.IsStopRequested())
            return;
        if (request_.OutOfMemory())
            return OutOfMemory();
        try {
            Judge(result);
        } catch (const std::bad_alloc&) {
            OutOfMemory();
        }
    }

    void Judge(CURLcode result)
    {
        if (const long status = request_.ErrorStatus())
            return Failed(HttpStatusReason(status));
        // A page cut for its size or its entries is no page: the source failed, though what
        // it named so far stays in the list.
        if (overCap_)
            return Failed("more than " + std::to_string(run_.maxEntriesPerPage) + " entries");
        if (request_.OverLimit() || result == CURLE_FILESIZE_EXCEEDED)
            return Failed("page over " + std::to_string(kMaxPageBytes >> 20) + " MiB");
        if (result != CURLE_OK && (!request_.Answered() || !KeepsWhatArrived(result)))
            return Failed(PageFailure(result));
        entries_.Finish();
        AddFound();
        long status = 0;
        curl_easy_getinfo(request_.Handle(), CURLINFO_RESPONSE_CODE, &status);
        report_.done = true;
        report_.answered = true;
        report_.outcome = status >= 100 && status < 600 ? "HTTP status " + std::to_string(status)
                                                        : std::string("downloaded");
        JobMonitor& monitor = context_.monitor;
        monitor.StepCompleted(1);
        monitor.StepSuccess(1);
        monitor.AddInfoLine("Download Web: " + name_ + " Success");
        if (result != CURLE_OK)
            monitor.AddInfoLine("Web: " + name_ + ": " + request_.Why(result) +
                                "; what arrived was read");
        monitor.AddInfoLine("Starting to parse Web: " + name_);
        ++run_.succeeded;
        monitor.AddInfoLine("Parse Web: " + name_ + " completed and find " +
                            std::to_string(taken_) + " proxy server(s)");
        monitor.StepCompleted(1);
        monitor.StepSuccess(2);
        context_.Done();
    }

    std::string PageFailure(CURLcode result) const
    {
        switch (result) {
        case CURLE_TOO_MANY_REDIRECTS:
            return "redirect loop";
        case CURLE_UNSUPPORTED_PROTOCOL: {
            // Where the refused redirect led: libcurl has made it the transfer's URL.
            char* target = nullptr;
            curl_easy_getinfo(request_.Handle(), CURLINFO_EFFECTIVE_URL, &target);
            const std::string_view url = target ? target : "";
            const std::size_t colon = url.find(':');
            if (colon == std::string_view::npos)
                return request_.Why(result);
            return "redirect to a " + std::string(url.substr(0, colon)) + ": URL refused";
        }
        case CURLE_COULDNT_CONNECT:
            return "could not connect";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "host name not found";
        default:
            return request_.Why(result);
        }
    }

    // The page's own memory goes first, so that the failure can still be told and the other
    // pages go on.
    void OutOfMemory()
    {
        std::unordered_set<std::uint64_t>().swap(distinct_);
        std::vector<std::pair<ProxyServer, bool>>().swap(found_);
        std::vector<ProxyServer>().swap(report_.found);
        Failed("out of memory");
    }

    void Failed(const std::string& why)
    {
        report_.done = true;
        report_.outcome = why;
        JobMonitor& monitor = context_.monitor;
        monitor.AddInfoLine("Download Web: " + name_ + " Failed");
        // The reason on a line of its own, so the line above stays as every run writes it.
        monitor.AddInfoLine("Web: " + name_ + ": " + why);
        monitor.StepCompleted(2);
        monitor.StepFailed(3);
        ++run_.failed;
        context_.Done();
    }

    // The entries found in the bytes so far go into the list together, as one batch.
    void AddFound()
    {
        if (found_.empty())
            return;
        std::vector<ProxyServer> entries;
        entries.reserve(found_.size());
        for (const auto& found : found_)
            entries.push_back(found.first);
        // Under the run's lock: the untyped list is the run's, and its order the list's.
        const std::lock_guard guard(context_.lock);
        const std::vector<bool> taken = run_.sink.AddFound(entries);
        for (std::size_t i = 0; i < taken.size(); ++i) {
            if (found_[i].second && run_.typedFound)
                run_.typedFound(found_[i].first, taken[i]);
            if (!taken[i])
                continue;
            ++taken_;
            ++run_.added;
            if (!found_[i].second && run_.untyped)
                run_.untyped->push_back(found_[i].first);
        }
        report_.added = taken_;
        for (const auto& found : found_)
            report_.found.push_back(found.first);
        found_.clear();
    }

    DownloadRunState& run_;
    std::string name_;
    PageReport& report_;
    JobContext& context_;
    std::optional<std::string> sourceType_;           // the type the resource's remark names
    std::vector<std::pair<ProxyServer, bool>> found_; // with whether the page gave its type
    std::size_t taken_ = 0;
    std::unordered_set<std::uint64_t> distinct_; // the page's entries so far, by key
    bool overCap_ = false;
    ProxyTextStream entries_;
    PageRequest request_;
    Deadline deadline_{*this};
    bool running_ = false;
};

} // namespace

DownloadTally RunDownload(const WebResourceList& resources, CTessivalDoc& doc, JobMonitor& monitor,
                          std::string caBundle, std::vector<ProxyServer>* untyped,
                          TypedFoundSink typedFound, std::uint32_t maxEntriesPerPage)
{
    // One run at a time on a document: another one in progress leaves this one unstarted.
    const RunGate::Pass pass(doc.Runs(), [&monitor] { monitor.RequestStop(); });
    if (!pass.Held())
        return {};
    const DownloadOptions& options = resources.GetDownloadOptions();
    RunResults sink(doc.Store());
    DownloadRunState run{resources, sink, {}, options.defaultProxyType, maxEntriesPerPage};
    run.untyped = untyped;
    run.typedFound = std::move(typedFound);
    run.pages.resize(resources.Count());

    JobSpec spec;
    spec.title = "Downloading Proxy Servers";
    spec.kind = RunKind::Download;
    // Fetched, read, listed.
    spec.stepsPerItem = 3;
    spec.itemCount = resources.Count();
    spec.threads = options.threads;
    spec.rangeHigh = spec.stepsPerItem * spec.itemCount;
    spec.itemSeconds =
        (static_cast<double>(options.connectTimeoutMs) + options.downloadTimeoutMs) / 1000.0;
    // A page's connection, a redirect's, and libcurl's resolver.
    spec.descriptorsPerItem = 4;
    spec.prepare = [&] { return OpenDownloadInternet(run.internet, options, std::move(caBundle)); };
    spec.start = [&run](std::uint64_t row, JobContext& context) -> std::unique_ptr<JobItem> {
        const WebResource& resource = run.resources.At(row);
        // Every page weighs three steps, whatever becomes of it.
        context.monitor.StepCompleted(1);
        context.monitor.AddThreadLine(context.threadIndex, "Web: " + resource.name);
        context.monitor.AddInfoLine("Starting to download Web: " + resource.name);
        std::unique_ptr<PageDownload> page;
        try {
            page = std::make_unique<PageDownload>(run, row, context);
        } catch (const std::bad_alloc&) {
            PageReport& report = run.pages.at(row);
            report.done = true;
            report.outcome = "out of memory";
            context.monitor.StepCompleted(2);
            context.monitor.StepFailed(3);
            ++run.failed;
            return nullptr;
        }
        if (!page->Start())
            return nullptr;
        return page;
    };

    DownloadTally tally;
    tally.started = RunJob(monitor, spec);
    tally.stopped = tally.started && monitor.IsStopRequested();
    CloseDownloadInternet(run.internet);
    tally.succeeded = run.succeeded;
    tally.failed = run.failed;
    tally.tried = tally.succeeded + tally.failed;
    tally.added = run.added;
    tally.pages = std::move(run.pages);
    return tally;
}

} // namespace tessival
