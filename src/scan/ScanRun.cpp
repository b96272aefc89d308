#include "scan/ScanRun.h"

#include "core/Ipv4.h"
#include "core/RunResults.h"
#include "core/ScanTaskList.h"
#include "core/TessivalDoc.h"
#include "engine/EventLoop.h"
#include "engine/TcpDial.h"
#include "runs/JobMonitor.h"
#include "runs/JobRunner.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <sys/epoll.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tessival {

namespace {

// The lines are built in buffers that keep their capacity, so an address costs no allocation
// however many are scanned; one set for each of the run's loop threads.
thread_local std::string threadLine;
thread_local std::string infoLine;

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

struct ScanRunState {
    const ScanTaskList& tasks;
    RunResults& sink;
    std::uint32_t connectTimeoutMs;
    // A slot's refused socket, kept for its next address: dissolving the failed association
    // costs the kernel half of what a new socket does.
    std::vector<int> spareSockets = std::vector<int>(kMaxJobSlots, -1);
    std::atomic<std::uint64_t> available{0};
    std::atomic<std::uint64_t> unavailable{0};
    std::atomic<std::uint64_t> added{0};

    ~ScanRunState()
    {
        for (const int fd : spareSockets) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

// One address: a connect, ended by the connect timeout at the latest.
class AddressProbe final : public JobItem, private LoopWatcher, private LoopTimer {
public:
    AddressProbe(ScanRunState& run, ScanTarget target, JobContext& context)
        : run_(run)
        , target_(std::move(target))
        , context_(context)
    {
    }
    ~AddressProbe() override { Close(); }
    AddressProbe(const AddressProbe&) = delete;
    AddressProbe& operator=(const AddressProbe&) = delete;

    // False when the address was decided at once.
    bool Start()
    {
        int& spare = Spare();
        fd_ = spare >= 0 ? std::exchange(spare, -1) : OpenTcpSocket();
        if (fd_ < 0) {
            End(false);
            return false;
        }
        const int error = StartConnect(fd_, target_.address, target_.port);
        if (error != EINPROGRESS) {
            Decide(error);
            return false;
        }
        context_.loop.Watch(fd_, EPOLLOUT, *this);
        deadline_.Set(context_.loop,
                      EventLoop::Clock::now() + std::chrono::milliseconds(run_.connectTimeoutMs));
        return true;
    }

private:
    void OnEvents(int, std::uint32_t) override
    {
        if (ended_)
            return;
        const int error = FinishConnect(fd_);
        if (error != EINPROGRESS)
            Decide(error);
    }

    // A handshake may still be pending: that socket goes.
    void OnTimer() override { End(false); }

    void Decide(int error)
    {
        context_.loop.Unwatch(fd_);
        if (error == 0) {
            CloseWithReset(std::exchange(fd_, -1));
            End(true);
            return;
        }
        if (error == ECONNREFUSED && ResetRefused(fd_))
            Spare() = std::exchange(fd_, -1);
        End(false);
    }

    int& Spare() { return run_.spareSockets[static_cast<std::size_t>(context_.threadIndex)]; }

    void Close()
    {
        deadline_.Cancel();
        context_.loop.Close(fd_);
    }

    void End(bool open)
    {
        ended_ = true;
        Close();
        char text[24];
        const std::string_view where(text, FormatTarget(target_.address, target_.port, text));
        infoLine.assign("Proxy: ").append(where).append(open ? " is available" : " is unavailable");
        JobMonitor& monitor = context_.monitor;
        monitor.AddInfoLine(infoLine);
        monitor.StepCompleted(1);
        if (!open) {
            monitor.StepFailed(1);
            ++run_.unavailable;
        } else {
            monitor.StepSuccess(1);
            ++run_.available;
            ProxyServer entry;
            entry.type = std::move(target_.type);
            entry.address = target_.address;
            entry.port = target_.port;
            run_.sink.QueueFound(entry);
        }
        context_.Done();
    }

    ScanRunState& run_;
    ScanTarget target_;
    JobContext& context_;
    Deadline deadline_{*this};
    int fd_ = -1;
    bool ended_ = false;
};

std::unique_ptr<JobItem> StartAddress(ScanRunState& run, std::uint64_t ordinal, JobContext& context)
{
    ScanTarget target;
    if (!run.tasks.ScanAddressAt(ordinal, target))
        return nullptr;
    if (ordinal == 0)
        ReportSkippedTasks(run.tasks, context.monitor);

    char text[24];
    const std::string_view where(text, FormatTarget(target.address, target.port, text));
    threadLine.assign("Proxy: ").append(where);
    context.monitor.AddThreadLine(context.threadIndex, threadLine);
    infoLine.assign("Starting to Scan Proxy: ").append(where);
    context.monitor.AddInfoLine(infoLine);

    auto probe = std::make_unique<AddressProbe>(run, std::move(target), context);
    if (!probe->Start())
        return nullptr;
    return probe;
}

} // namespace

ScanTally RunScan(const ScanTaskList& tasks, CTessivalDoc& doc, JobMonitor& monitor)
{
    // One run at a time on a document: another one in progress leaves this one unstarted.
    const RunGate::Pass pass(doc.Runs(), [&monitor] { monitor.RequestStop(); });
    if (!pass.Held())
        return {};
    const ScanOptions& options = tasks.GetScanOptions();
    const std::uint64_t total = tasks.CountScanAddresses();
    RunResults sink(doc.Store());
    ScanRunState run{tasks, sink, options.connectTimeoutMs};

    JobSpec spec;
    spec.title = "Scaning Proxy Servers";
    spec.kind = RunKind::Scan;
    spec.itemCount = total;
    spec.threads = options.threads;
    spec.rangeHigh = total;
    spec.itemSeconds = options.connectTimeoutMs / 1000.0;
    spec.start = [&run](std::uint64_t ordinal, JobContext& context) {
        return StartAddress(run, ordinal, context);
    };
    // Found servers go into the list in batches; the last flush comes after the last item.
    spec.flush = [&run] { run.added += run.sink.Flush().added; };

    ScanTally tally;
    tally.started = RunJob(monitor, spec);
    tally.stopped = tally.started && monitor.IsStopRequested();
    tally.available = run.available;
    tally.unavailable = run.unavailable;
    tally.tried = tally.available + tally.unavailable;
    tally.added = run.added;
    return tally;
}

} // namespace tessival
