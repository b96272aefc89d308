// The check run's engine against loopback peers: thousands of silent or refusing proxies, the
// event loop beside the thread-per-item shape it replaced (one probe per thread, 1,000 threads).
// Run on demand inside a network namespace with only loopback (README.md).
#include "BenchProcess.h"
#include "core/TessivalDoc.h"
#include "engine/EngineRuns.h"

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

// A socket bound to a free loopback port; returns the port.
std::uint16_t BindLoopback(int fd)
{
    // Port 0 in the zeroed address lets the kernel pick a free port. getsockname then reads that
    // port back.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// Ports that complete handshakes in the kernel and never answer; each holds 4,096 waiting.
std::vector<std::uint16_t> SilentPorts(std::size_t count, std::vector<int>& keep)
{
    // Nothing ever accepts on these listeners, so up to the backlog of connections complete and
    // then wait with no answer until the check timeout.
    std::vector<std::uint16_t> ports;
    for (std::size_t i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ports.push_back(BindLoopback(fd));
        ::listen(fd, 4096);
        // The descriptors stay open, keeping the ports listening, until main closes them after the
        // last run.
        keep.push_back(fd);
    }
    return ports;
}

// A port nothing listens on: bound once, then let go.
std::uint16_t RefusedPort()
{
    // Once closed, the port has no listener, so connections to it are refused unless something
    // else binds it meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const std::uint16_t port = BindLoopback(fd);
    ::close(fd);
    return port;
}

void Fill(CTessivalDoc& doc, std::size_t entries, const std::vector<std::uint16_t>& ports,
          std::uint32_t threads, std::uint32_t checkMs)
{
    // Entries go round-robin over the ports: entry i uses ports[i % size].
    for (std::size_t i = 0; i < entries; ++i) {
        ProxyServer entry;
        entry.type = "SOCKS5";
        entry.address = 0x7F000001;
        entry.port = ports[i % ports.size()];
        entry.user = "u" + std::to_string(i); // distinct keys on few ports
        doc.Store().AddLoaded(entry);
    }
    // threads is the in-flight limit for the loop engine and the thread count for the baseline.
    // checkTimeoutMs bounds each silent entry's wait.
    CheckOptions options;
    options.threads = threads;
    options.connectTimeoutMs = 5000;
    options.checkTimeoutMs = checkMs;
    doc.SetCheckOptions(options, {"http://verify.test:8080/", "ok", "https://verify.test/", "ok",
                                  "ftp://ftp.test/"});
}

using bench::EngineFigures;

void Report(const char* name, std::size_t entries, std::uint32_t threads, const EngineFigures& loop,
            const EngineFigures& baseline)
{
    // Prints one markdown table row. The speed-up is baseline seconds over loop seconds, for
    // example 30 s over 3 s gives 10.0x, and it prints 0.0 when the loop took no time.
    std::printf("| %s | %zu | loop at %u: %.2f s, %.0f MB, %llu failed | threads at 1000: "
                "%.2f s, %.0f MB, %llu failed | %.1fx |\n",
                name, entries, threads, loop.seconds, loop.peakMb,
                static_cast<unsigned long long>(loop.failed), baseline.seconds, baseline.peakMb,
                static_cast<unsigned long long>(baseline.failed),
                loop.seconds > 0 ? baseline.seconds / loop.seconds : 0.0);
    // Flushed so each row appears before the next long run starts.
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
    // Unknown words are ignored, and so is a value flag without a following value.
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
    bench::RaiseOpenFilesLimit();

    std::vector<int> listeners;
    // One port per 4,096 waiting connections, plus one. For example, 25,000 entries gives 7 + 1 =
    // 8 ports, or 32,768 backlog slots.
    const auto silentPorts = SilentPorts((silent + 4095) / 4096 + 1, listeners);
    // A single port serves every refused entry; the distinct users keep the entries apart.
    const std::vector<std::uint16_t> refusedPorts{RefusedPort()};
    std::printf(
        "| case | entries | event loop | thread per item | speed-up |\n|---|---|---|---|---|\n");

    // Each run goes through bench::InChildProcess with its own freshly filled document. Only the
    // engine differs between the loop and the thread-per-item shape.
    const auto silentRun = [&](std::uint32_t threads, bool loop) {
        return bench::InChildProcess([&] {
            CTessivalDoc doc;
            Fill(doc, silent, silentPorts, threads, checkMs);
            return loop ? bench::RunLoopEngine(doc) : bench::RunThreadEngine(doc);
        });
    };
    const EngineFigures silentLoop = silentRun(inFlight, true);
    // With --no-baseline the figures stay zero, so the thread columns print zeros.
    const EngineFigures silentThreads = baseline ? silentRun(1000, false) : EngineFigures{};
    Report("silent, check timeout", silent, inFlight, silentLoop, silentThreads);
    // Ideal time is the number of full in-flight batches times the check timeout. For example,
    // 25,000 entries at 10,000 in flight needs 3 rounds of 3000 ms, which gives 9.0 s.
    std::printf("(ideal for the loop: %.1f s = %zu rounds of %u ms)\n",
                static_cast<double>((silent + inFlight - 1) / inFlight) * checkMs / 1000.0,
                (silent + inFlight - 1) / inFlight, checkMs);

    const auto refusedRun = [&](std::uint32_t threads, bool loop) {
        return bench::InChildProcess([&] {
            CTessivalDoc doc;
            Fill(doc, refused, refusedPorts, threads, checkMs);
            return loop ? bench::RunLoopEngine(doc) : bench::RunThreadEngine(doc);
        });
    };
    Report("refused", refused, inFlight, refusedRun(inFlight, true),
           baseline ? refusedRun(1000, false) : EngineFigures{});
    // Closing the listeners drops any connections still waiting on the silent ports.
    for (const int fd : listeners)
        ::close(fd);
    return 0;
}
