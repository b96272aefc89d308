// End-to-end checks per second through dante (SOCKS5) and squid (HTTP), beside the probes
// alone and beside a Python asyncio checker doing the same full exchange, all in one run.
// Run inside a private network namespace (see README.md).
#include "BenchProcess.h"
#include "BenchTable.h"
#include "check/CheckRun.h"
#include "check/ConsoleJobMonitor.h"
#include "check/TrustCheck.h"
#include "core/Ipv4.h"
#include "core/TessivalDoc.h"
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

// One check run over `entries` proxies (distinct addresses, one server listening on all).
double TimeCheckRun(const Setup& setup, std::uint32_t workers, bool endToEnd)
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
        if (!doc.Proxies().AddNew(entry))
            Die("entry refused");
    }
    DiscardBuffer discard;
    std::ostream nowhere(&discard);
    ConsoleJobMonitor monitor(nowhere, false, false);
    TrustRun trust;
    trust.options.endToEnd = true;
    const CheckRunResult result =
        StartCheckRun(doc, ProxyFilter::All, monitor, nullptr, {}, endToEnd ? &trust : nullptr);
    if (result.working != setup.entries)
        Die(setup.type + (endToEnd ? " end-to-end" : " probes") + ": " +
            std::to_string(result.working) + " of " + std::to_string(setup.entries) + " working");
    return result.seconds;
}

double TimePython(const Setup& setup, std::uint32_t workers, const std::string& script,
                  const std::string& addresses, std::uint16_t webPort, unsigned long& pythonWorking)
{
    const std::string command =
        "python3 " + script + " --kind " + (setup.type == "SOCKS5" ? "socks5" : "http") +
        " --addresses " + addresses + " --port " + std::to_string(setup.port) +
        " --target 127.0.0.1:" + std::to_string(webPort) + " --path /verify.html --verify " +
        kVerify + " --workers " + std::to_string(workers);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        Die("cannot start python3");
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    unsigned long checked = 0;
    unsigned long working = 0;
    double seconds = 0;
    if (!read ||
        std::sscanf(line, "checked %lu working %lu seconds %lf", &checked, &working, &seconds) != 3)
        Die("python checker: " + std::string(line));
    // The baseline is told, not trusted: a peer that turned it away shows in its row.
    pythonWorking = working;
    return seconds;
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
    std::string script = TESSIVAL_BENCH_PYTHON_CHECKER;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--entries" && i + 1 < argc)
            entries = std::stoul(argv[++i]);
        else if (arg == "--workers" && i + 1 < argc)
            workerCounts = ParseList(argv[++i]);
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::stoi(argv[++i]);
        else
            Die("usage: tessival-bench-trust [--entries N] [--workers N,N] [--rounds N]");
    }
    RaiseOpenFilesLimit();

    using namespace test::net;
    const NginxServer web(
        std::vector<WebPage>{{"/verify.html", std::string("<p>") + kVerify + "</p>"}});
    const DanteServer dante(DanteOptions{.listenOnAllAddresses = true});
    const SquidServer squid(SquidOptions{.listenOnAllAddresses = true});
    test::TempDir dir;
    std::string list;
    for (std::size_t i = 0; i < entries; ++i)
        list += FormatIpv4(kFirstAddress + static_cast<std::uint32_t>(i)) + "\n";
    const std::string addresses = dir.Write("addresses.txt", list).string();

    const std::vector<Setup> setups = {
        {"SOCKS5", dante.Port(), web.HttpUrl("/verify.html"), entries},
        {"HTTP", squid.Port(), web.HttpUrl("/verify.html"), entries},
    };
    BenchTable table;
    for (const Setup& setup : setups) {
        for (const std::uint32_t workers : workerCounts) {
            double probes = 1e9;
            double endToEnd = 1e9;
            double python = 1e9;
            unsigned long pythonWorking = 0;
            // Rounds alternate between the sides; each keeps its best.
            for (int round = 0; round < rounds; ++round) {
                probes = std::min(probes, TimeCheckRun(setup, workers, false));
                endToEnd = std::min(endToEnd, TimeCheckRun(setup, workers, true));
                unsigned long working = 0;
                const double seconds =
                    TimePython(setup, workers, script, addresses, web.HttpPort(), working);
                if (seconds < python) {
                    python = seconds;
                    pythonWorking = working;
                }
            }
            const std::string name = setup.type + " " + std::to_string(workers) + " workers";
            table.Add({entries, name + ": end to end", endToEnd,
                       Ratio(python, endToEnd, "the asyncio rate")});
            table.Add({entries, name + ": asyncio checker", python,
                       pythonWorking == entries ? std::string()
                                                : std::to_string(pythonWorking) + " of " +
                                                      std::to_string(entries) + " working"});
            table.Add({entries, name + ": probes alone", probes,
                       Ratio(endToEnd, probes, "the e2e rate")});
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
