// End-to-end checks per second through dante (SOCKS5) and squid (HTTP), beside the probes
// alone and beside a Python asyncio checker doing the same full exchange, all in one run.
// Run inside a private network namespace (see README.md).
#include "BenchProcess.h"
#include "BenchTable.h"
#include "check/CheckRun.h"
#include "check/TrustCheck.h"
#include "core/Ipv4.h"
#include "core/TessivalDoc.h"
#include "runs/ConsoleJobMonitor.h"
#include "support/TempDir.h"
#include "support/net/LoopbackServers.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace tessival::bench {
namespace {

constexpr char kVerify[] = "tessival-bench-verify";
const std::string kPage = std::string("<p>") + kVerify + "</p>";
constexpr std::uint32_t kFirstAddress = 0x7F010001; // 127.1.0.1: one address per entry

[[noreturn]] void Die(const std::string& why)
{
    std::cerr << "tessival-bench-trust: " << why << '\n';
    std::exit(1);
}

struct Setup {
    std::string type; // "SOCKS5" or "HTTP"
    std::uint16_t port;
    std::string verifyUrl;
    std::size_t entries;
};

double CpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What one side's best round took: wall time, its own CPU time, and how many it found working.
struct Figures {
    double seconds = 1e9;
    double cpu = 0;
    unsigned long working = 0;

    void KeepBest(const Figures& round)
    {
        if (round.seconds < seconds)
            *this = round;
    }
    std::string Cpu(std::size_t entries) const
    {
        char text[64];
        std::snprintf(text, sizeof text, "CPU %.3f s per 1,000",
                      cpu * 1000.0 / static_cast<double>(entries));
        return text;
    }
};

// One check run over `entries` proxies (distinct addresses, one server listening on all).
Figures TimeCheckRun(const Setup& setup, std::uint32_t workers, bool endToEnd,
                     bool comparePages = true)
{
    CTessivalDoc doc;
    CheckOptions options;
    options.threads = workers;
    options.connectTimeoutMs = 5000;
    options.checkTimeoutMs = 45000;
    doc.SetCheckOptions(
        options, {setup.verifyUrl, kVerify, "https://127.0.0.1:1/", kVerify, "ftp://127.0.0.1:1/"});
    for (std::size_t i = 0; i < setup.entries; ++i) {
        ProxyServer entry;
        entry.type = setup.type;
        entry.address = kFirstAddress + static_cast<std::uint32_t>(i);
        entry.port = setup.port;
        if (!doc.Store().AddNew(entry))
            Die("entry refused");
    }
    DiscardBuffer discard;
    std::ostream nowhere(&discard);
    ConsoleJobMonitor monitor(nowhere, false, false);
    TrustRun trust;
    trust.options.endToEnd = true;
    trust.comparePages = comparePages;
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const CheckRunResult result =
        StartCheckRun(doc, ProxyFilter::All, monitor, nullptr, {}, endToEnd ? &trust : nullptr);
    if (result.working != setup.entries)
        Die(setup.type + (endToEnd ? " end-to-end" : " probes") + ": " +
            std::to_string(result.working) + " of " + std::to_string(setup.entries) + " working");
    return {result.seconds, CpuSeconds(RUSAGE_SELF) - cpuBefore, result.working};
}

// One run of an outside checker (the asyncio or the C one), which prints
// "checked N working W seconds S". `command` is the checker with its way of taking arguments.
Figures TimeOutsideChecker(const std::string& command)
{
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        Die("cannot start " + command);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    unsigned long checked = 0;
    Figures figures;
    if (!read || std::sscanf(line, "checked %lu working %lu seconds %lf", &checked,
                             &figures.working, &figures.seconds) != 3)
        Die(command + ": " + std::string(line));
    // The baselines are told, not trusted: a peer that turned one away shows in its row.
    figures.cpu = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    return figures;
}

std::string PythonCommand(const Setup& setup, std::uint32_t workers, const std::string& addresses,
                          std::uint16_t webPort)
{
    return "python3 " + std::string(TESSIVAL_BENCH_PYTHON_CHECKER) + " --kind " +
           (setup.type == "SOCKS5" ? "socks5" : "http") + " --addresses " + addresses + " --port " +
           std::to_string(setup.port) + " --target 127.0.0.1:" + std::to_string(webPort) +
           " --path /verify.html --verify " + kVerify + " --workers " + std::to_string(workers);
}

std::string EpollCommand(const Setup& setup, std::uint32_t workers, const std::string& addresses,
                         std::uint16_t webPort)
{
    return std::string(TESSIVAL_BENCH_EPOLL_CHECKER) + " " +
           (setup.type == "SOCKS5" ? "socks5" : "http") + " " + addresses + " " +
           std::to_string(setup.port) + " 127.0.0.1:" + std::to_string(webPort) + " /verify.html " +
           kVerify + " " + std::to_string(workers) + " '" + kPage + "'";
}

std::string Shortfall(const Figures& figures, std::size_t entries)
{
    return figures.working == entries ? std::string()
                                      : ", " + std::to_string(figures.working) + " of " +
                                            std::to_string(entries) + " working";
}

std::vector<std::string> ParseWords(const std::string& text)
{
    std::vector<std::string> words;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        words.push_back(item);
    return words;
}

std::vector<std::uint32_t> ParseList(const std::string& text)
{
    std::vector<std::uint32_t> values;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        values.push_back(static_cast<std::uint32_t>(std::stoul(item)));
    return values;
}

int Main(int argc, char** argv)
{
    std::size_t entries = 2000;
    std::vector<std::uint32_t> workerCounts = {30, 500};
    int rounds = 2;
    std::vector<std::string> types = {"SOCKS5", "HTTP"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--entries" && i + 1 < argc)
            entries = std::stoul(argv[++i]);
        else if (arg == "--workers" && i + 1 < argc)
            workerCounts = ParseList(argv[++i]);
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::stoi(argv[++i]);
        else if (arg == "--types" && i + 1 < argc)
            types = ParseWords(argv[++i]);
        else
            Die("usage: tessival-bench-trust [--entries N] [--workers N,N] [--rounds N] "
                "[--types SOCKS5,HTTP]");
    }
    RaiseOpenFilesLimit();

    using namespace test::net;
    const NginxServer web(std::vector<WebPage>{{"/verify.html", kPage}});
    const DanteServer dante(DanteOptions{.listenOnAllAddresses = true});
    const SquidServer squid(SquidOptions{.listenOnAllAddresses = true});
    test::TempDir dir;
    std::string list;
    for (std::size_t i = 0; i < entries; ++i)
        list += FormatIpv4(kFirstAddress + static_cast<std::uint32_t>(i)) + "\n";
    const std::string addresses = dir.Write("addresses.txt", list).string();

    std::vector<Setup> setups;
    for (const std::string& type : types) {
        if (type != "SOCKS5" && type != "HTTP")
            Die("--types takes SOCKS5 and HTTP");
        setups.push_back({type, type == "SOCKS5" ? dante.Port() : squid.Port(),
                          web.HttpUrl("/verify.html"), entries});
    }
    BenchTable table;
    for (const Setup& setup : setups) {
        for (const std::uint32_t workers : workerCounts) {
            Figures probes;
            Figures endToEnd;
            Figures uncompared;
            Figures python;
            Figures epoll;
            // Rounds alternate between the sides; each keeps its best.
            for (int round = 0; round < rounds; ++round) {
                probes.KeepBest(TimeCheckRun(setup, workers, false));
                // Each goes first in every other round: neither always meets the servers
                // as the run before left them.
                if (round % 2 == 0) {
                    endToEnd.KeepBest(TimeCheckRun(setup, workers, true));
                    uncompared.KeepBest(TimeCheckRun(setup, workers, true, false));
                } else {
                    uncompared.KeepBest(TimeCheckRun(setup, workers, true, false));
                    endToEnd.KeepBest(TimeCheckRun(setup, workers, true));
                }
                python.KeepBest(
                    TimeOutsideChecker(PythonCommand(setup, workers, addresses, web.HttpPort())));
                epoll.KeepBest(
                    TimeOutsideChecker(EpollCommand(setup, workers, addresses, web.HttpPort())));
            }
            const std::string name = setup.type + " " + std::to_string(workers) + " workers";
            table.Add({entries, name + ": end to end", endToEnd.seconds,
                       Ratio(python.seconds, endToEnd.seconds, "the asyncio rate, ") +
                           Ratio(epoll.seconds, endToEnd.seconds, "the C rate, ") +
                           Ratio(endToEnd.seconds, epoll.seconds, "the C time; ") +
                           endToEnd.Cpu(entries)});
            table.Add({entries, name + ": end to end without the page comparison",
                       uncompared.seconds,
                       Ratio(endToEnd.seconds, uncompared.seconds, "this time when compared; ") +
                           uncompared.Cpu(entries)});
            table.Add({entries, name + ": asyncio checker", python.seconds,
                       python.Cpu(entries) + Shortfall(python, entries)});
            table.Add({entries, name + ": C epoll checker (compares the page too)", epoll.seconds,
                       epoll.Cpu(entries) + Shortfall(epoll, entries)});
            table.Add(
                {entries, name + ": probes alone", probes.seconds,
                 Ratio(endToEnd.seconds, probes.seconds, "the e2e rate; ") + probes.Cpu(entries)});
        }
    }
    std::cout << "End-to-end checks (entries column: proxies checked; rate: checks per second)\n";
    table.Print();
    return 0;
}

} // namespace
} // namespace tessival::bench

int main(int argc, char** argv)
{
    return tessival::bench::Main(argc, argv);
}
