// The check run's engine against loopback peers: thousands of silent or refusing proxies, the
// event loop beside the thread-per-item engine it replaced (blocking probes, 1,000 threads).
// Run on demand inside a network namespace with only loopback (README.md).
#include "check/CheckRun.h"
#include "check/ConsoleJobMonitor.h"
#include "check/JobRunner.h"
#include "check/Probes.h"
#include "core/TessivalDoc.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tessival {
namespace {

struct Figures {
    double seconds = 0;
    double peakMb = 0;
    std::uint64_t failed = 0;
};

// Ports that complete handshakes in the kernel and never answer; each holds 4,096 waiting.
std::vector<std::uint16_t> SilentPorts(std::size_t count, std::vector<int>& keep)
{
    std::vector<std::uint16_t> ports;
    for (std::size_t i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        ::listen(fd, 4096);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        keep.push_back(fd);
        ports.push_back(ntohs(local.sin_port));
    }
    return ports;
}

std::uint16_t RefusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(fd);
    return ntohs(local.sin_port);
}

void Fill(CTessivalDoc& doc, std::size_t entries, const std::vector<std::uint16_t>& ports,
          std::uint32_t threads, std::uint32_t checkMs)
{
    for (std::size_t i = 0; i < entries; ++i) {
        ProxyServer entry;
        entry.type = "SOCKS5";
        entry.address = 0x7F000001;
        entry.port = ports[i % ports.size()];
        entry.user = "u" + std::to_string(i); // distinct keys on few ports
        doc.Proxies().AddLoaded(entry);
    }
    CheckOptions options;
    options.threads = threads;
    options.connectTimeoutMs = 5000;
    options.checkTimeoutMs = checkMs;
    doc.SetCheckOptions(options, {"http://verify.test:8080/", "ok", "https://verify.test/", "ok",
                                  "ftp://ftp.test/"});
}

// The engine it replaced: one thread per item in flight, each probe blocking.
Figures RunThreads(CTessivalDoc& doc)
{
    std::ostringstream quiet;
    ConsoleJobMonitor monitor(quiet, false, false);
    ProbeConfig config;
    const CheckOptions options = doc.GetCheckOptions();
    PrepareProbes(options.connectTimeoutMs, options.checkTimeoutMs, doc.ActiveChecks(), config);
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
        if (!ProbeProxy(config, copy))
            ++failed;
        const std::lock_guard guard(doc.Mutex());
        doc.Proxies().UpdateResult(copy);
    };
    const auto start = std::chrono::steady_clock::now();
    RunJob(monitor, spec);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0,
            failed};
}

Figures RunLoop(CTessivalDoc& doc)
{
    std::ostringstream quiet;
    ConsoleJobMonitor monitor(quiet, false, false);
    const CheckRunResult result = StartCheckRun(doc, ProxyFilter::All, monitor, nullptr);
    return {result.seconds, 0, result.failed};
}

// Each measurement in a child process of its own, so its peak memory is its own.
template <typename Body>
Figures Measure(Body body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        Figures figures = body();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        figures.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
        [[maybe_unused]] const auto written = ::write(pipeFds[1], &figures, sizeof figures);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Figures figures;
    [[maybe_unused]] const auto got = ::read(pipeFds[0], &figures, sizeof figures);
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    return figures;
}

void Report(const char* name, std::size_t entries, std::uint32_t threads, const Figures& loop,
            const Figures& baseline)
{
    std::printf("| %s | %zu | loop at %u: %.2f s, %.0f MB, %llu failed | threads at 1000: "
                "%.2f s, %.0f MB, %llu failed | %.1fx |\n",
                name, entries, threads, loop.seconds, loop.peakMb,
                static_cast<unsigned long long>(loop.failed), baseline.seconds, baseline.peakMb,
                static_cast<unsigned long long>(baseline.failed),
                loop.seconds > 0 ? baseline.seconds / loop.seconds : 0.0);
    std::fflush(stdout);
}

} // namespace
} // namespace tessival

int main(int argc, char** argv)
{
    using namespace tessival;
    std::size_t silent = 25000;
    std::size_t refused = 24000;
    std::uint32_t checkMs = 3000;
    std::uint32_t inFlight = 10000;
    bool baseline = true;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--silent" && i + 1 < argc)
            silent = std::stoul(argv[++i]);
        else if (word == "--refused" && i + 1 < argc)
            refused = std::stoul(argv[++i]);
        else if (word == "--timeout-ms" && i + 1 < argc)
            checkMs = static_cast<std::uint32_t>(std::stoul(argv[++i]));
        else if (word == "--in-flight" && i + 1 < argc)
            inFlight = static_cast<std::uint32_t>(std::stoul(argv[++i]));
        else if (word == "--no-baseline")
            baseline = false;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    std::vector<int> listeners;
    const auto silentPorts = SilentPorts((silent + 4095) / 4096 + 1, listeners);
    const std::vector<std::uint16_t> refusedPorts{RefusedPort()};
    std::printf(
        "| case | entries | event loop | thread per item | speed-up |\n|---|---|---|---|---|\n");

    const auto silentRun = [&](std::uint32_t threads, bool loop) {
        return Measure([&] {
            CTessivalDoc doc;
            Fill(doc, silent, silentPorts, threads, checkMs);
            return loop ? RunLoop(doc) : RunThreads(doc);
        });
    };
    const Figures silentLoop = silentRun(inFlight, true);
    const Figures silentThreads = baseline ? silentRun(1000, false) : Figures{};
    Report("silent, check timeout", silent, inFlight, silentLoop, silentThreads);
    std::printf("(ideal for the loop: %.1f s = %zu rounds of %u ms)\n",
                static_cast<double>((silent + inFlight - 1) / inFlight) * checkMs / 1000.0,
                (silent + inFlight - 1) / inFlight, checkMs);

    const auto refusedRun = [&](std::uint32_t threads, bool loop) {
        return Measure([&] {
            CTessivalDoc doc;
            Fill(doc, refused, refusedPorts, threads, checkMs);
            return loop ? RunLoop(doc) : RunThreads(doc);
        });
    };
    Report("refused", refused, inFlight, refusedRun(inFlight, true),
           baseline ? refusedRun(1000, false) : Figures{});
    for (const int fd : listeners)
        ::close(fd);
    return 0;
}
