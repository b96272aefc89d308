#include "harvest/DownloadRun.h"

#include "check/JobMonitor.h"
#include "check/JobRunner.h"
#include "core/TessivalDoc.h"
#include "core/WebResourceList.h"
#include "harvest/ExtractProxies.h"
#include "harvest/PageFetch.h"

#include <atomic>

namespace tessival {

struct DownloadRunState {
    const WebResourceList& resources;
    CTessivalDoc& doc;
    DownloadInternet internet;
    std::string defaultType;
    std::atomic<std::uint64_t> succeeded{0};
    std::atomic<std::uint64_t> failed{0};
    std::atomic<std::uint64_t> added{0};
};

void DownloadWorker(DownloadRunState& run, std::uint64_t row, JobContext& context)
{
    const WebResource& resource = run.resources.At(row);
    const std::string& name = resource.name;
    JobMonitor& monitor = context.monitor;

    // Every page weighs three steps, whatever becomes of it.
    monitor.StepCompleted(1);
    monitor.AddThreadLine(context.threadIndex, "Web: " + name);
    monitor.AddInfoLine("Starting to download Web: " + name);

    std::string page;
    std::string why;
    if (!FetchPage(run.internet, resource.url, page, &why)) {
        monitor.AddInfoLine("Download Web: " + name + " Failed");
        // The reason on a line of its own, so the line above stays as every run writes it.
        monitor.AddInfoLine("Web: " + name + ": " + why);
        monitor.StepCompleted(2);
        monitor.StepFailed(3);
        run.failed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    monitor.StepCompleted(1);
    monitor.StepSuccess(1);
    monitor.AddInfoLine("Download Web: " + name + " Success");
    monitor.AddInfoLine("Starting to parse Web: " + name);

    std::size_t found = 0;
    {
        // One page at a time is scanned and added, so its entries stay together in the list.
        const std::lock_guard runGuard(context.lock);
        found = ExtractProxies(page, run.defaultType, [&run](const ProxyServer& entry) {
            const std::lock_guard docGuard(run.doc.Mutex());
            return run.doc.AddAndShow(entry);
        });
    }
    run.added.fetch_add(found, std::memory_order_relaxed);
    run.succeeded.fetch_add(1, std::memory_order_relaxed);
    monitor.AddInfoLine("Parse Web: " + name + " completed and find " + std::to_string(found) +
                        " proxy server(s)");
    monitor.StepCompleted(1);
    monitor.StepSuccess(2);
}

DownloadTally RunDownload(const WebResourceList& resources, CTessivalDoc& doc, JobMonitor& monitor,
                          std::string caBundle)
{
    const DownloadOptions& options = resources.GetDownloadOptions();
    DownloadRunState run{resources, doc, {}, options.defaultProxyType};

    JobSpec spec;
    spec.title = "Downloading Proxy Servers";
    spec.itemCount = resources.Count();
    spec.threads = options.threads;
    spec.rangeHigh = 3 * spec.itemCount;
    spec.prepare = [&] { return OpenDownloadInternet(run.internet, options, std::move(caBundle)); };
    spec.work = [&run](std::uint64_t row, JobContext& context) {
        DownloadWorker(run, row, context);
    };

    DownloadTally tally;
    tally.started = RunJob(monitor, spec);
    CloseDownloadInternet(run.internet);
    tally.succeeded = run.succeeded.load();
    tally.failed = run.failed.load();
    tally.tried = tally.succeeded + tally.failed;
    tally.added = run.added.load();
    return tally;
}

} // namespace tessival
