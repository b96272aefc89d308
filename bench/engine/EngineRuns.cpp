/*
 * Runs one check of a document's proxy list with either the event-loop check run or a
 * thread-per-item baseline, and can fork so that a run's CPU time and peak memory are measured
 * apart from the caller. RunLoopEngine hands the document to StartCheckRun with its progress
 * output discarded. RunThreadEngine prepares the probes once, then lets up to 1,000 threads claim
 * items from a shared atomic cursor and write each result back to the store. Both fill only
 * seconds and counts; InChildProcess adds cpu and peakMb from the child's own usage and returns
 * the struct through a pipe.
 */
#include "engine/EngineRuns.h"

#include "BenchProcess.h"
#include "check/CheckRun.h"
#include "check/Probes.h"
#include "core/TessivalDoc.h"
#include "runs/ConsoleJobMonitor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessival::bench {

namespace {

// The baseline's threads, as the thread-per-item engine had them at most.
constexpr std::uint64_t kThreadsAtMost = 1000;

} // namespace

EngineFigures RunLoopEngine(CTessivalDoc& doc)
{
    // The monitor writes into a buffer that drops everything, so no progress text reaches the
    // terminal during the run.
    DiscardBuffer discard;
    std::ostream nowhere(&discard);
    ConsoleJobMonitor monitor(nowhere, false, false);
    const CheckRunResult result = StartCheckRun(doc, ProxyFilter::All, monitor, nullptr);
    EngineFigures figures;
    // Only seconds and counts are set here; cpu and peakMb stay 0 unless InChildProcess fills
    // them.
    figures.seconds = result.seconds;
    figures.working = result.working;
    figures.failed = result.failed;
    return figures;
}

EngineFigures RunThreadEngine(CTessivalDoc& doc)
{
    ProbeConfig config;
    const CheckOptions options = doc.GetCheckOptions();
    PrepareProbes(options.connectTimeoutMs, options.checkTimeoutMs, doc.ActiveChecks(), config);
    const std::uint64_t count = doc.Store().Count();
    std::atomic<std::uint64_t> cursor{0};
    std::atomic<std::uint64_t> working{0};
    std::atomic<std::uint64_t> failed{0};
    const auto worker = [&] {
        // The post-increment hands each index to exactly one thread; a thread stops when it draws
        // an index at or past count, so the cursor ends at count plus the thread count.
        for (std::uint64_t item = cursor++; item < count; item = cursor++) {
            ProxyServer copy;
            doc.Store().GetAt(item, copy);
            ++(ProbeProxy(config, copy) ? working : failed);
            doc.Store().UpdateResult(copy);
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    // For example, 20,000 entries with 500 threads start 500; 300 entries start 300; a zero count
    // or zero threads start none and report zeros.
    const std::uint64_t wanted = std::min<std::uint64_t>({count, options.threads, kThreadsAtMost});
    for (std::uint64_t i = 0; i < wanted; ++i)
        threads.emplace_back(worker);
    for (std::thread& thread : threads)
        thread.join();
    EngineFigures figures;
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.working = working;
    figures.failed = failed;
    return figures;
}

EngineFigures InChildProcess(const std::function<EngineFigures()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    // The child ends with _exit, which skips atexit handlers and stdio flushing, so buffered
    // output copied from the parent is not written a second time.
    if (child == 0) {
        ::close(fds[0]);
        EngineFigures figures = body();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        figures.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // ru_maxrss is in kilobytes on Linux: 204,800 KB gives 200.0.
        figures.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
        // The struct holds only numbers, so its bytes go through the pipe as they are; if the
        // child dies before writing, the parent reads nothing and returns zeros.
        [[maybe_unused]] const auto written = ::write(fds[1], &figures, sizeof figures);
        ::_exit(0);
    }
    ::close(fds[1]);
    EngineFigures figures;
    [[maybe_unused]] const auto got = ::read(fds[0], &figures, sizeof figures);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return figures;
}

} // namespace tessival::bench
