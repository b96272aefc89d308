// Full checks through real peers on loopback: raw HTTP GETs through squid to nginx, SOCKS5
// greetings to dante; 20,000 distinct proxy addresses (every 127.1.x.y reaches the one server
// that listens on all addresses). The event loop beside the thread-per-item engine and an
// asyncio checker doing the same exchanges, with the CPU each side and the peers spent.
// Run on demand inside a network namespace with only loopback, as root (README.md).
#include "BenchProcess.h"
#include "core/Ipv4.h"
#include "core/TessivalDoc.h"
#include "engine/EngineRuns.h"
#include "support/net/DanteServer.h"
#include "support/net/NginxServer.h"
#include "support/net/SquidServer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tessival {
namespace {

using Clock = std::chrono::steady_clock;
// Expected text of the verify page nginx serves; the same string goes to the asyncio checker, so
// both sides look for identical content.
constexpr const char* kVerify = "tessival-ok";

using bench::EngineFigures;

// Adds whole seconds and microseconds of user and system time: 1 s 600,000 us user and 0 s 500,000
// us system give 1 + 1.1 = 2.1 s.
double CpuOf(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User + system seconds of every live process below this one (the servers and their workers).
double PeersCpu()
{
    const pid_t self = ::getpid();
    // Utime and stime in a stat file are counted in clock ticks; dividing by this rate gives
    // seconds, so 250 ticks at 100 a second are 2.5 s.
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    struct Proc {
        pid_t parent;
        double cpu;
    };
    std::vector<std::pair<pid_t, Proc>> all;
    // A process that exits between the listing and the read leaves the text empty, and the ')'
    // check below drops it.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The command name in parentheses can itself contain spaces or ')', so parsing starts
        // after the last ')' and the space that follows it.
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        long parent = 0;
        unsigned long long skip = 0, utime = 0, stime = 0;
        fields >> state >> parent;
        // After state and parent come nine fields (process group, session, terminal, terminal
        // group, flags and four fault counters) before utime and stime, as proc(5) lays them out.
        for (int i = 0; i < 9; ++i)
            fields >> skip;
        fields >> utime >> stime;
        all.push_back({static_cast<pid_t>(std::stol(name)),
                       {static_cast<pid_t>(parent), static_cast<double>(utime + stime) / tick}});
    }
    double total = 0;
    for (const auto& [pid, proc] : all) {
        // Climbs the parent chain until it meets this process or stops at pid 1, 0 or a parent
        // missing from the snapshot; each step is a linear search, so the cost grows with the
        // square of the process count.
        for (pid_t up = proc.parent; up > 1;) {
            if (up == self) {
                total += proc.cpu;
                break;
            }
            const auto it = std::find_if(all.begin(), all.end(),
                                         [up](const auto& other) { return other.first == up; });
            up = it == all.end() ? 0 : it->second.parent;
        }
    }
    return total;
}

std::uint32_t AddressOf(std::size_t i)
{
    return 0x7F010001u + static_cast<std::uint32_t>(i); // 127.1.0.1 on
}

void Fill(CTessivalDoc& doc, std::size_t entries, const char* type, std::uint16_t port,
          const std::string& verifyUrl, std::uint32_t threads)
{
    // Entries differ only in address; type and port are shared, so one peer answers every one of
    // them.
    for (std::size_t i = 0; i < entries; ++i) {
        ProxyServer entry;
        entry.type = type;
        entry.address = AddressOf(i);
        entry.port = port;
        doc.Store().AddLoaded(entry);
    }
    // The in-flight count travels as the threads option; RunThreadEngine caps its thread count
    // with it.
    CheckOptions options;
    options.threads = threads;
    options.connectTimeoutMs = 5000;
    options.checkTimeoutMs = 20000;
    doc.SetCheckOptions(options,
                        {verifyUrl, kVerify, "https://verify.test/", kVerify, "ftp://ftp.test/"});
}

EngineFigures Asyncio(const std::string& script, const std::vector<std::string>& words)
{
    const auto start = Clock::now();
    // Each word is wrapped in single quotes so the shell passes paths and URLs through as single
    // arguments.
    std::string command = "python3 " + script;
    for (const std::string& word : words)
        command += " '" + word + "'";
    FILE* out = ::popen(command.c_str(), "r");
    char line[256] = {};
    unsigned long long working = 0, total = 0;
    // Only the first output line is parsed; if the script fails to start or prints something else,
    // working stays 0 and the row shows that.
    if (out && std::fgets(line, sizeof line, out))
        std::sscanf(line, "working %llu of %llu", &working, &total);
    if (out)
        ::pclose(out);
    EngineFigures figures;
    // Wall time spans popen to pclose, so it includes starting the interpreter and the script's
    // own setup.
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.working = working;
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    // RUSAGE_CHILDREN totals every child reaped so far, including those reaped by waitpid in
    // InChildProcess; the static keeps the previous call's total so each call reports the growth
    // since then, counted from zero on the first call.
    static double before = 0;
    figures.cpu = CpuOf(usage) - before;
    before = CpuOf(usage);
    return figures;
}

void Row(const char* what, const EngineFigures& figures, double peers, std::size_t entries)
{
    // CPU figures are scaled to seconds per 1,000 entries: 4.0 s of CPU over 20,000 entries prints
    // 0.200.
    std::printf("| %s | %.2f s | %llu of %zu | %.3f | %.3f |\n", what, figures.seconds,
                static_cast<unsigned long long>(figures.working), entries,
                figures.cpu * 1000.0 / static_cast<double>(entries),
                peers * 1000.0 / static_cast<double>(entries));
    // Flushed per row so each result appears while later runs are still going.
    std::fflush(stdout);
}

} // namespace
} // namespace tessival

int main(int argc, char** argv)
{
    using namespace tessival;
    using namespace tessival::test::net;
    // Options come as word-value pairs; an unknown word is skipped along with its value, and a
    // trailing word with no value is ignored.
    std::size_t entries = 20000;
    std::uint32_t inFlight = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string word = argv[i];
        if (word == "--entries")
            entries = std::stoul(argv[i + 1]);
        else if (word == "--in-flight")
            inFlight = static_cast<std::uint32_t>(std::stoul(argv[i + 1]));
    }
    bench::RaiseOpenFilesLimit();
    // The checker script's path comes from the build as TESSIVAL_ASYNCIO_CHECKER.
    const std::string script = TESSIVAL_ASYNCIO_CHECKER;

    // Started once and kept for both peers' runs, so the CPU that PeersCpu samples belongs to
    // these servers and their workers.
    NginxServer web({{"/verify.html", std::string("<p>") + kVerify + "</p>"}});
    SquidOptions squidOptions;
    squidOptions.listenOnAllAddresses = true;
    SquidServer squid(squidOptions);
    DanteOptions danteOptions;
    danteOptions.listenOnAllAddresses = true;
    DanteServer dante(danteOptions);
    const std::string verifyUrl = web.HttpUrl("/verify.html");

    const auto listFile = [&](std::uint16_t port) {
        // The name carries this process's id; both peers reuse the same path, since the file is
        // written just before the asyncio run and removed right after.
        const std::string path = "/tmp/tessival-bench-peers-" + std::to_string(::getpid()) + ".txt";
        std::ofstream list(path);
        for (std::size_t i = 0; i < entries; ++i)
            list << FormatIpv4(AddressOf(i)) << ':' << port << '\n';
        return path;
    };

    struct Peer {
        const char* name;
        const char* type;
        std::uint16_t port;
        const char* mode;
    };
    for (const Peer& peer : {Peer{"raw HTTP through squid", "HTTP", squid.Port(), "http"},
                             Peer{"SOCKS5 greeting to dante", "SOCKS5", dante.Port(), "socks5"}}) {
        std::printf("\n%s, %zu distinct proxies, %u in flight\n\n", peer.name, entries, inFlight);
        std::printf("| checker | wall | working | own CPU s per 1,000 | peers' CPU s per 1,000 |\n"
                    "|---|---|---|---|---|\n");
        // Peers' CPU is the change in PeersCpu across the body; waitpid and pclose reap the
        // checkers before the second sample, so their CPU is not part of it.
        const auto measure = [&](const char* what, auto body) {
            const double peersBefore = PeersCpu();
            const EngineFigures figures = body();
            Row(what, figures, PeersCpu() - peersBefore, entries);
            return figures;
        };
        const auto loopRun = [&] {
            // The list is built inside the forked child, so every run starts from unchecked
            // entries and no run's results reach the next.
            return bench::InChildProcess([&] {
                CTessivalDoc doc;
                Fill(doc, entries, peer.type, peer.port, verifyUrl, inFlight);
                return bench::RunLoopEngine(doc);
            });
        };
        // A warm-up round first: the peers' first thousands of connections cost them more.
        measure("event loop (warm-up)", loopRun);
        const EngineFigures loop = measure("event loop", loopRun);
        const EngineFigures threads = measure("thread per item", [&] {
            return bench::InChildProcess([&] {
                CTessivalDoc doc;
                Fill(doc, entries, peer.type, peer.port, verifyUrl, inFlight);
                return bench::RunThreadEngine(doc);
            });
        });
        const std::string list = listFile(peer.port);
        // The script gets the mode, the address list, the in-flight count, "20", the verify URL
        // and the expected text, in that order.
        const EngineFigures python = measure("asyncio", [&] {
            return Asyncio(script,
                           {peer.mode, list, std::to_string(inFlight), "20", verifyUrl, kVerify});
        });
        std::filesystem::remove(list);
        // Ratios of wall time: 12 s for threads against 4 s for the loop prints 3.00x.
        std::printf("\nthread per item / event loop (time): %.2fx; asyncio / event loop: %.2fx\n",
                    threads.seconds / loop.seconds, python.seconds / loop.seconds);
    }
    return 0;
}
