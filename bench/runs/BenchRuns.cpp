// Scan and download runs against loopback peers, each beside a baseline measured in the same
// run. Run inside a private network namespace (see README.md).
#include "BenchProcess.h"
#include "BenchTable.h"
#include "core/Ipv4.h"
#include "core/ScanTaskList.h"
#include "core/TessivalDoc.h"
#include "core/WebResourceList.h"
#include "harvest/DownloadRun.h"
#include "harvest/ExtractProxies.h"
#include "harvest/PageFetch.h"
#include "runs/ConsoleJobMonitor.h"
#include "runs/LoopbackHttpServer.h"
#include "scan/ScanRun.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace tessival::bench {
namespace {

// Scan ports on every 127.x address: kOpenPort is answered by the AcceptEverywhere listener in
// BenchScan and kClosedPort is expected to refuse, so a run must find every address open or none.
constexpr std::uint16_t kClosedPort = 47001;
constexpr std::uint16_t kOpenPort = 47002;
constexpr std::uint16_t kDroppedPort = 47003;    // a firewall rule of the namespace drops its SYNs
constexpr std::uint32_t kScanStart = 0x7F000000; // 127.0.0.0
constexpr std::uint32_t kScanAddresses = 65536;  // 127.0.0.0/16

// Ends the whole program with status 1; every mismatch in a measured count comes here, so a wrong
// run never yields a figure.
[[noreturn]] void Die(const std::string& why)
{
    std::cerr << "tessival-bench-runs: " << why << '\n';
    std::exit(1);
}

// Times one scan of `addresses` addresses from kScanStart on one port, then checks the tally:
// every address tried, and all or none open as `open` says.
double TimeScanRun(std::uint16_t port, std::uint32_t workers, bool open,
                   std::uint32_t addresses = kScanAddresses, std::uint32_t connectTimeoutMs = 5000)
{
    ScanTaskList tasks;
    ScanTaskValues values;
    values.start = kScanStart;
    values.end = kScanStart + addresses - 1;
    values.port = port;
    // A nonzero result from Add is taken as a refusal.
    if (tasks.Add(values))
        Die("scan task refused");
    ScanOptions options;
    options.threads = workers;
    options.connectTimeoutMs = connectTimeoutMs;
    tasks.SetScanOptions(options);
    CTessivalDoc doc;
    DiscardBuffer discard;
    std::ostream nowhere(&discard);
    // The monitor writes to a stream over DiscardBuffer, so the run's progress output is not
    // shown.
    ConsoleJobMonitor monitor(nowhere, false, false);

    // Only RunScan is timed; building the tasks and the document stays outside the figure.
    const Stopwatch watch;
    const ScanTally tally = RunScan(tasks, doc, monitor);
    const double seconds = watch.Seconds();
    if (tally.tried != addresses || tally.available != (open ? addresses : 0))
        Die("scan run found " + std::to_string(tally.available) + " of " +
            std::to_string(tally.tried) + " open on port " + std::to_string(port));
    return seconds;
}

// nmap's TCP connect scan of the same range and port with the same parallelism. Returns 0 when
// nmap cannot be run.
double TimeNmap(std::uint16_t port, std::uint32_t workers, bool open)
{
    // The greppable output (-oG) is counted by its lines holding "Ports: ", one per host, and
    // "/open/" on such a line marks the port open.
    const std::string output = "/tmp/tessival-bench-nmap.txt";
    const std::string command = "nmap -sT -Pn -n -p " + std::to_string(port) +
                                " --min-parallelism " + std::to_string(workers) +
                                " --max-parallelism " + std::to_string(workers) +
                                " 127.0.0.0/16 -oG " + output + " >/dev/null 2>&1";
    const Stopwatch watch;
    const int status = std::system(command.c_str());
    const double seconds = watch.Seconds();
    std::ifstream in(output);
    std::string line;
    std::uint32_t hosts = 0;
    std::uint32_t opened = 0;
    while (std::getline(in, line)) {
        if (line.find("Ports: ") == std::string::npos)
            continue;
        ++hosts;
        opened += line.find("/open/") != std::string::npos ? 1 : 0;
    }
    // The file is read and removed before the exit status is checked, so a failed nmap leaves
    // nothing behind.
    std::remove(output.c_str());
    if (status != 0)
        return 0.0;
    // A run that completed must agree with the scan run: all 65536 hosts seen, and all or none
    // open.
    if (hosts != kScanAddresses || opened != (open ? kScanAddresses : 0))
        Die("nmap reported " + std::to_string(opened) + " open of " + std::to_string(hosts));
    return seconds;
}

void BenchScan(const std::vector<std::uint32_t>& workerCounts, bool withNmap, int rounds,
               BenchTable& table)
{
    // Called before the listener and any scan open sockets.
    RaiseOpenFilesLimit();
    // Two threads accept and close every connection to kOpenPort on all addresses, so each 127.x
    // host answers on it; the listener lives through all rounds and worker counts.
    const AcceptEverywhere listener(kOpenPort, 2);
    for (const std::uint32_t workers : workerCounts) {
        for (const bool open : {false, true}) {
            const std::uint16_t port = open ? kOpenPort : kClosedPort;
            const std::string what = std::string(open ? "open" : "refused") + " port, " +
                                     std::to_string(workers) + " workers";
            // Rounds alternate between the two, and each keeps its best, so a busy moment of
            // the machine does not fall on one side only.
            double nmap = 0.0;
            double ours = 0.0;
            for (int round = 0; round < rounds; ++round) {
                // nmap runs first in each round; when withNmap is false the value stays 0 and its
                // row is left out.
                const double nmapRound = withNmap ? TimeNmap(port, workers, open) : 0.0;
                const double oursRound = TimeScanRun(port, workers, open);
                // Round 0 seeds each minimum; an nmap round that returns 0 makes the minimum 0, so
                // that baseline is dropped from the table.
                nmap = round == 0 ? nmapRound : std::min(nmap, nmapRound);
                ours = round == 0 ? oursRound : std::min(ours, oursRound);
            }
            if (nmap > 0)
                table.Add({kScanAddresses, "nmap -sT, " + what + " (baseline)", nmap, ""});
            table.Add({kScanAddresses, "scan run, " + what, ours,
                       nmap > 0 ? Ratio(nmap, ours, "nmap's rate") : ""});
        }
    }
}

// Hosts that drop the SYN answer nothing: only the connect timeout ends each try, so the rate
// is bounded by how many wait at once. The ideal: in flight ÷ connect timeout. The scan options
// accept at most 500 at once.
void BenchDroppedScan(std::uint32_t inFlight, BenchTable& table)
{
    // The rule lives in its own nft table, so one delete removes all of it after the run.
    const std::string rule = "nft add table inet tessival_bench && nft add chain inet "
                             "tessival_bench input '{ type filter hook input priority 0; }' && "
                             "nft add rule inet tessival_bench input tcp dport " +
                             std::to_string(kDroppedPort) + " drop";
    if (std::system(rule.c_str()) != 0) {
        std::cout << "(dropped-SYN scan skipped: nft could not add the rule; it needs root in "
                     "a network namespace and the nftables package)\n";
        return;
    }
    constexpr std::uint32_t kTimeoutMs = 2000;
    // Four addresses per slot make four waves of timeouts: with 500 in flight that is 2000
    // addresses and an ideal of 2000 / 500 × 2 s = 8 s.
    const std::uint32_t addresses = 4 * inFlight;
    const double seconds = TimeScanRun(kDroppedPort, inFlight, false, addresses, kTimeoutMs);
    // The table is removed whatever the run's outcome, and a failure to delete it is ignored.
    [[maybe_unused]] const int removed = std::system("nft delete table inet tessival_bench");
    const double ideal = static_cast<double>(addresses) / inFlight * kTimeoutMs / 1000.0;
    std::ostringstream note;
    note.precision(2);
    // The note is the ratio to the ideal; 9.60 s against 8 s prints "1.20x the ideal 8.00 s".
    note << std::fixed << seconds / ideal << "x the ideal " << ideal << " s";
    table.Add({addresses,
               "scan run, dropped SYNs, " + std::to_string(inFlight) + " in flight, 2 s timeout",
               seconds, note.str()});
}

// Proxy-list pages as sites publish them: table rows with the address and port in one cell.
std::vector<std::string> MakePages(std::size_t pages, std::size_t entriesPerPage)
{
    std::vector<std::string> result;
    for (std::size_t p = 0; p < pages; ++p) {
        std::string page = "<html><body><h1>Free proxy list, page " + std::to_string(p + 1) +
                           "</h1><p>Updated 10:42, 12.12.2026</p><table>\n";
        for (std::size_t e = 0; e < entriesPerPage; ++e) {
            // Each page gets its own block of 4096 addresses through p << 12, so entries stay
            // distinct across pages while entriesPerPage is at most 4096; page 2, entry 3 is the
            // base plus 4099.
            const std::uint32_t address =
                0x0A000000 + static_cast<std::uint32_t>(p << 12) + static_cast<std::uint32_t>(e);
            // Ports run upward from 1024 and wrap after 61023, and every fifth entry, starting
            // with the first, carries an "@SOCKS5" suffix in the same cell.
            page += "<tr><td>" + FormatIpv4(address) + ":" + std::to_string(1024 + e % 60000) +
                    (e % 5 == 0 ? "@SOCKS5" : "") +
                    "</td><td>Elbonia</td><td>anonymous</td><td>3.07 s</td></tr>\n";
        }
        result.push_back(page + "</table></body></html>\n");
    }
    return result;
}

void BenchDownload(std::size_t pageCount, std::size_t entriesPerPage, BenchTable& table)
{
    // bytes sums only the page texts; the MB figures below are based on it.
    const std::vector<std::string> pages = MakePages(pageCount, entriesPerPage);
    std::size_t bytes = 0;
    for (const std::string& page : pages)
        bytes += page.size();
    // Four accepting threads serve the pages, and the server outlives all three measured runs.
    const LoopbackHttpServer server(pages, 4);
    WebResourceList resources;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // Each page is one resource whose URL names the page by index; a nonzero Add result is a
        // refusal.
        if (resources.Add({"page " + std::to_string(p + 1), server.Url(p), ""}))
            Die("web resource refused");
    }
    DownloadOptions options;
    options.threads = 10;
    resources.SetDownloadOptions(options);

    // Each figure is the best of three rounds, so no row pays alone for a cold heap or cache.
    const auto best = [](auto measure) {
        double fastest = measure();
        for (int round = 1; round < 3; ++round)
            fastest = std::min(fastest, measure());
        return fastest;
    };
    // Baseline 1: the same pages fetched by 10 threads, nothing else done with them.
    const double fetchOnly = best([&] {
        DownloadInternet internet;
        if (!OpenDownloadInternet(internet, options))
            Die("internet library unavailable");
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> fetched{0};
        const Stopwatch watch;
        std::vector<std::thread> threads;
        for (int t = 0; t < 10; ++t)
            threads.emplace_back([&] {
                std::string text;
                // Threads take page indexes from one atomic counter, so each page is fetched once
                // whatever the order, and a fetch counts only if its text equals the page exactly.
                for (std::size_t p; (p = next++) < pages.size();)
                    fetched += FetchPage(internet, server.Url(p), text) && text == pages[p] ? 1 : 0;
            });
        for (std::thread& thread : threads)
            thread.join();
        const double seconds = watch.Seconds();
        // Any missing or altered page ends the program, so this baseline is never a partial
        // figure.
        if (fetched != pages.size())
            Die("fetch baseline got " + std::to_string(fetched.load()) + " pages");
        return seconds;
    });
    // Baseline 2: the extractor alone over the same text, into one list. On a thread of its own
    // as in the run: the allocator serves other threads from other arenas, and that alone
    // changes the figure by half.
    const double extractOnly = best([&] {
        double seconds = 0.0;
        std::thread([&] {
            CTessivalDoc doc;
            const Stopwatch watch;
            for (const std::string& page : pages)
                ExtractProxies(page, "HTTP",
                               [&doc](const ProxyServer& entry) { return doc.AddAndShow(entry); });
            seconds = watch.Seconds();
            // The store must hold one entry for every row of every page, the SOCKS5-marked rows
            // included.
            if (doc.Store().Count() != pageCount * entriesPerPage)
                Die("extraction baseline found " + std::to_string(doc.Store().Count()));
        }).join();
        return seconds;
    });
    const double run = best([&] {
        CTessivalDoc doc;
        DiscardBuffer discard;
        std::ostream nowhere(&discard);
        ConsoleJobMonitor monitor(nowhere, false, false);
        const Stopwatch watch;
        // The run fetches and extracts together with the 10 workers set in options; its tally must
        // show that every page succeeded and every row was added.
        const DownloadTally tally = RunDownload(resources, doc, monitor);
        const double seconds = watch.Seconds();
        if (tally.succeeded != pageCount || tally.added != pageCount * entriesPerPage)
            Die("download run: " + std::to_string(tally.succeeded) + " pages, " +
                std::to_string(tally.added) + " entries");
        return seconds;
    });
    // Megabytes here are MiB: a total of 52428800 bytes prints as 50.0 MB.
    const double megabytes = static_cast<double>(bytes) / (1 << 20);
    std::ostringstream size;
    size.precision(1);
    size << std::fixed << megabytes << " MB";
    table.Add({pageCount, "fetch only, 10 threads (baseline)", fetchOnly, size.str()});
    table.Add({pageCount, "extract only, 1 thread (baseline)", extractOnly,
               std::to_string(static_cast<int>(megabytes / extractOnly)) + " MB/s"});
    table.Add({pageCount, "download run, 10 workers", run,
               std::to_string(static_cast<int>(megabytes / run)) + " MB/s, " +
                   Ratio(fetchOnly + extractOnly, run, "the baselines' sum")});
}

// Splits a comma list such as "30,500" into {30, 500}; an empty or non-numeric item makes
// std::stoul throw.
std::vector<std::uint32_t> ParseCounts(const std::string& text)
{
    std::vector<std::uint32_t> counts;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        counts.push_back(static_cast<std::uint32_t>(std::stoul(item)));
    return counts;
}

int Main(int argc, char** argv)
{
    // By default both sections run, with the nmap baseline, 30 and 500 workers, 200 pages and 3
    // rounds.
    bool scan = true;
    bool download = true;
    bool nmap = true;
    bool dropped = false;
    std::vector<std::uint32_t> workers = {30, 500};
    std::size_t pages = 200;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scan-only")
            download = false;
        else if (arg == "--download-only")
            scan = false;
        else if (arg == "--no-nmap")
            nmap = false;
        else if (arg == "--dropped-only") {
            // --dropped-only keeps the scan section but skips its regular part below, leaving the
            // dropped-SYN run on its own.
            dropped = true;
            download = false;
        } else if (arg == "--workers" && i + 1 < argc)
            workers = ParseCounts(argv[++i]);
        else if (arg == "--pages" && i + 1 < argc)
            pages = std::stoul(argv[++i]);
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::stoi(argv[++i]));
        else
            Die("usage: tessival-bench-runs [--scan-only | --download-only | --dropped-only] "
                "[--no-nmap] "
                "[--workers N,N] [--pages N] [--rounds N]");
    }
    if (scan) {
        BenchTable table;
        if (!dropped)
            BenchScan(workers, nmap, rounds, table);
        // The dropped-SYN run is part of every scan section and uses the top of kScanThreadsRange
        // as its in-flight count; it skips itself when nft fails.
        BenchDroppedScan(kScanThreadsRange.max, table);
        std::cout << "Scan of 127.0.0.0/16 (addresses per second)\n";
        table.Print();
    }
    if (download) {
        BenchTable table;
        // Each page holds 1000 rows, which is 200000 entries with the default 200 pages.
        BenchDownload(pages, 1000, table);
        std::cout << "\nDownload of local pages (entries column: pages)\n";
        table.Print();
    }
    return 0;
}

} // namespace
} // namespace tessival::bench

int main(int argc, char** argv)
{
    return tessival::bench::Main(argc, argv);
}
