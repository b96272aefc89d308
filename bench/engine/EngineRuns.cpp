#include "engine/EngineRuns.h"

#include "BenchProcess.h"
#include "check/CheckRun.h"
#include "check/Probes.h"
#include "core/TessivalDoc.h"
#include "runs/ConsoleJobMonitor.h"
#include "runs/JobRunner.h"

#include <atomic>
#include <chrono>
#include <ostream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessival::bench {

EngineFigures RunLoopEngine(CTessivalDoc& doc)
{
    DiscardBuffer discard;
    std::ostream nowhere(&discard);
    ConsoleJobMonitor monitor(nowhere, false, false);
    const CheckRunResult result = StartCheckRun(doc, ProxyFilter::All, monitor, nullptr);
    EngineFigures figures;
    figures.seconds = result.seconds;
    figures.working = result.working;
    figures.failed = result.failed;
    return figures;
}

EngineFigures RunThreadEngine(CTessivalDoc& doc)
{
    DiscardBuffer discard;
    std::ostream nowhere(&discard);
    ConsoleJobMonitor monitor(nowhere, false, false);
    ProbeConfig config;
    const CheckOptions options = doc.GetCheckOptions();
    PrepareProbes(options.connectTimeoutMs, options.checkTimeoutMs, doc.ActiveChecks(), config);
    std::atomic<std::uint64_t> working{0};
    std::atomic<std::uint64_t> failed{0};
    JobSpec spec;
    spec.title = "threads";
    spec.itemCount = doc.Proxies().Count();
    spec.threads = options.threads;
    spec.rangeHigh = spec.itemCount;
    spec.work = [&](std::uint64_t item, JobContext&) {
        ProxyServer copy;
        {
            const std::lock_guard guard(doc.Mutex());
            doc.Proxies().GetAt(item, copy);
        }
        ++(ProbeProxy(config, copy) ? working : failed);
        const std::lock_guard guard(doc.Mutex());
        doc.Proxies().UpdateResult(copy);
    };
    const auto start = std::chrono::steady_clock::now();
    RunJob(monitor, spec);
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
    if (child == 0) {
        ::close(fds[0]);
        EngineFigures figures = body();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        figures.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        figures.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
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
