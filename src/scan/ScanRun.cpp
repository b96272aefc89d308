#include "scan/ScanRun.h"

#include "check/JobMonitor.h"
#include "check/JobRunner.h"
#include "core/Ipv4.h"
#include "core/ScanTaskList.h"
#include "core/TessivalDoc.h"
#include "scan/TcpConnect.h"

#include <atomic>
#include <charconv>
#include <string>
#include <string_view>

namespace tessival {

struct ScanRunState {
    const ScanTaskList& tasks;
    CTessivalDoc& doc;
    std::uint32_t connectTimeoutMs;
    std::atomic<std::uint64_t> available{0};
    std::atomic<std::uint64_t> unavailable{0};
    std::atomic<std::uint64_t> added{0};
};

namespace {

// "a.b.c.d:port" into `out`, which must hold 21 characters; returns the length.
std::size_t FormatTarget(std::uint32_t address, std::uint16_t port, char* out)
{
    char* end = out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        end = std::to_chars(end, out + 21, (address >> shift) & 0xFF).ptr;
        *end++ = shift == 0 ? ':' : '.';
    }
    return static_cast<std::size_t>(std::to_chars(end, out + 21, port).ptr - out);
}

void ReportSkippedTasks(const ScanTaskList& tasks, JobMonitor& monitor)
{
    for (std::size_t row = 0; row < tasks.Count(); ++row) {
        if (tasks.IsScannable(row))
            continue;
        const ScanTask& task = tasks.At(row);
        const auto start = ParseIpv4(task.startIp);
        const auto end = ParseIpv4(task.endIp);
        const char* why = start && end && *start > *end
                              ? " skipped: its start address lies above its end address"
                              : " skipped: an address or the port cannot be read";
        monitor.AddInfoLine("Scan Task " + std::to_string(row + 1) + " (" + task.startIp + " - " +
                            task.endIp + ", port " + task.port + ")" + why);
    }
}

// Each worker builds its lines in buffers of its own that keep their capacity, so an address
// costs no allocation however many are scanned, and keeps its connector's socket between
// addresses. It lives as long as the worker's thread.
struct WorkerState {
    std::string threadLine;
    std::string infoLine;
    TcpConnector connector;
};

} // namespace

void ScanWorker(ScanRunState& run, std::uint64_t ordinal, JobContext& context)
{
    thread_local WorkerState worker;
    ScanTarget target;
    if (!run.tasks.ScanAddressAt(ordinal, target))
        return;
    if (ordinal == 0)
        ReportSkippedTasks(run.tasks, context.monitor);

    char text[24];
    const std::string_view where(text, FormatTarget(target.address, target.port, text));
    worker.threadLine.assign("Proxy: ").append(where);
    context.monitor.AddThreadLine(context.threadIndex, worker.threadLine);
    worker.infoLine.assign("Starting to Scan Proxy: ").append(where);
    context.monitor.AddInfoLine(worker.infoLine);

    const bool open =
        worker.connector.TryConnect(target.address, target.port, run.connectTimeoutMs);
    worker.infoLine.assign(worker.threadLine).append(open ? " is available" : " is unavailable");
    context.monitor.AddInfoLine(worker.infoLine);
    context.monitor.StepCompleted(1);
    if (!open) {
        context.monitor.StepFailed(1);
        run.unavailable.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    context.monitor.StepSuccess(1);
    run.available.fetch_add(1, std::memory_order_relaxed);

    ProxyServer entry;
    entry.type = std::move(target.type);
    entry.address = target.address;
    entry.port = target.port;
    const std::lock_guard runGuard(context.lock);
    const std::lock_guard docGuard(run.doc.Mutex());
    if (run.doc.AddAndShow(entry))
        run.added.fetch_add(1, std::memory_order_relaxed);
}

ScanTally RunScan(const ScanTaskList& tasks, CTessivalDoc& doc, JobMonitor& monitor)
{
    const ScanOptions& options = tasks.GetScanOptions();
    const std::uint64_t total = tasks.CountScanAddresses();
    ScanRunState run{tasks, doc, options.connectTimeoutMs};

    JobSpec spec;
    spec.title = "Scaning Proxy Servers";
    spec.itemCount = total;
    spec.threads = options.threads;
    spec.rangeHigh = total;
    spec.work = [&run](std::uint64_t ordinal, JobContext& context) {
        ScanWorker(run, ordinal, context);
    };

    ScanTally tally;
    tally.started = RunJob(monitor, spec);
    tally.available = run.available.load();
    tally.unavailable = run.unavailable.load();
    tally.tried = tally.available + tally.unavailable;
    tally.added = run.added.load();
    return tally;
}

} // namespace tessival
