/*
 * Measures how much clients reading the admin /proxies listing slow the proxy. A ServeServer with
 * a pool of `entries` upstreams, all one local squid, forwards kept-alive requests for a 1 KiB
 * page on a local nginx. Each round times the proxy load alone, then again while `scrapers`
 * threads fetch /proxies in a loop from their own 127.0.0.x addresses, and prints both. Latency
 * samples from all rounds are pooled into a final comparison of medians. Scrape results go into
 * shared atomic counts, and peak resident memory is read before and after the rounds.
 */
#include "AdminScrape.h"

#include "KeptAliveLoad.h"
#include "serve/ServeServer.h"
#include "support/net/LoopbackServers.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessival::bench {

namespace {

using namespace tessival::test::net;
using Clock = std::chrono::steady_clock;

// A connection to 127.0.0.1:port from 127.0.0.`host`: each scraper is a client address of its
// own, as separate monitoring hosts would be.
int DialFrom(std::uint8_t host, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Binding to 127.0.0.host before connect fixes the source address; scraper s uses host 20 + s,
    // so the first scraper is 127.0.0.20.
    local.sin_addr.s_addr = htonl(0x7F000000u | host);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A receive waits at most this long, so a scraper sees the end of its round.
    const timeval wait{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // Any failure closes the socket and returns -1, which the scraper counts and then retries.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Shared by all scrapers; the atomics let each thread count without a lock.
struct ScrapeCounts {
    std::atomic<std::uint64_t> whole{0}; // answers 200 that ended with their last chunk
    std::atomic<std::uint64_t> other{0}; // anything else, the round's cut-off aside
    // Every received byte, whether the answer was whole or not; it gives the MB/s figure.
    std::atomic<std::uint64_t> bytes{0};
};

// One scraper: /proxies again and again until `stop`; the answer is counted, not kept.
void Scrape(std::uint8_t host, std::uint16_t adminPort, const std::atomic<bool>& stop,
            ScrapeCounts& counts)
{
    // Scrapers are other hosts' programs: on this shared machine their reading must not take
    // the proxy's processor time, or the figure would be of the clients, not of the gateway.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    char buffer[65536];
    while (!stop) {
        const int fd = DialFrom(host, adminPort);
        // Each scrape is a fresh connection with one request, and reading runs until the server
        // closes it or a receive fails.
        if (fd < 0 || !SendAll(fd, "GET /proxies HTTP/1.1\r\nHost: admin\r\n\r\n")) {
            ++counts.other;
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        std::string first;
        std::string tail;
        bool cut = false;
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // A receive timeout, 200 ms as set in DialFrom, or an interruption just retries while
            // the round lasts; once stop is set it ends the read as a cut.
            if (n < 0 && (errno == EAGAIN || errno == EINTR) && !stop)
                continue;
            if (n <= 0) {
                cut = n < 0;
                break;
            }
            counts.bytes += static_cast<std::uint64_t>(n);
            // Only the first bytes are kept, enough to match "HTTP/1.1 200".
            if (first.size() < 12)
                first.append(buffer, static_cast<std::size_t>(std::min<ssize_t>(n, 12)));
            tail.append(buffer, static_cast<std::size_t>(n));
            // The tail keeps the last five bytes, which for a whole chunked answer are the closing
            // "0\r\n\r\n".
            if (tail.size() > 5)
                tail.erase(0, tail.size() - 5);
        }
        ::close(fd);
        // A connection cut at the round's end counts as whole only if it had already finished, and
        // is never counted as other.
        if (first.starts_with("HTTP/1.1 200") && tail == "0\r\n\r\n")
            ++counts.whole;
        else if (!cut)
            ++counts.other;
    }
}

// Reads the VmHWM line, the process's peak resident size in kB; "VmHWM:   81920 kB" gives 81920,
// and a missing line gives 0.
std::size_t PeakResidentKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtoul(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

std::vector<ProxyServer> PoolOf(int entries, std::uint16_t upstreamPort)
{
    // Every entry is the same squid under another login (squid asks none and ignores it), so
    // the proxy rotates over the whole pool and each pick is cheap.
    std::vector<ProxyServer> pool;
    pool.reserve(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        ProxyServer entry;
        entry.type = "HTTP";
        entry.address = 0x7F000001;
        entry.port = upstreamPort;
        entry.user = "u" + std::to_string(i);
        entry.password = "p";
        entry.status = ProxyStatus::Working;
        // Measured times spread from 0.25 to 1.24 s in steps of 0.01 across each hundred entries.
        entry.time = 0.25 + (i % 100) / 100.0;
        pool.push_back(entry);
    }
    return pool;
}

std::vector<serve::UpstreamFacts> FactsOf(int entries)
{
    // One facts record per pool entry, in the same order, with values varied by index so the
    // listing is not uniform.
    std::vector<serve::UpstreamFacts> facts(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        serve::UpstreamFacts& one = facts[static_cast<std::size_t>(i)];
        one.facts.country = i % 2 ? "DE" : "US";
        one.facts.level = i % 3 ? "elite" : "anonymous";
        one.facts.exitAddress = "127.0.0.1";
        one.facts.lastChecked = 1700000000 + i;
        one.history = HistorySummary{
            10, static_cast<std::uint32_t>(i % 11), 0.4, 1700000000, 1700000000 + i, 0, 0.5};
    }
    return facts;
}

} // namespace

void MeasureAdminScrape(int entries, int scrapers, double seconds, int rounds)
{
    const std::string body(1024, 'b');
    // A single 1024-byte page; `body` is also passed to LoadKeptAlive with each load.
    const NginxServer web(std::vector<WebPage>{{"/page.html", body, 200, false, "text/plain"}});
    const SquidServer upstream;
    serve::UpstreamPool pool(PoolOf(entries, upstream.Port()), serve::MakePickRule("round-robin"),
                             1000000, FactsOf(entries));
    serve::ServeServer server(pool, {});
    std::string error;
    // Both listeners take port 0 for a free port; if either fails, the error is printed and
    // nothing is measured.
    if (!server.Listen("127.0.0.1:0", error) || !server.ListenAdmin("127.0.0.1:0", {}, {}, error)) {
        std::cerr << error << "\n";
        return;
    }
    std::atomic<bool> stop{false};
    // The server runs on its own thread until stop, and every load and scrape reaches it over
    // sockets.
    std::thread loop([&] { server.Serve(stop); });
    const std::string request = "GET " + web.HttpUrl("/page.html") +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.HttpPort()) +
                                "\r\n\r\n";
    std::vector<double> idleMs;
    std::vector<double> scrapedMs;
    std::uint64_t idleFailed = 0;
    std::uint64_t scrapedFailed = 0;
    ScrapeCounts counts;
    double scrapingSeconds = 0;
    // Taken before the first round, so the final figure shows what scraping added to the
    // high-water mark.
    const std::size_t residentBefore = PeakResidentKb();
    for (int round = 0; round < rounds; ++round) {
        // The idle pass comes first in each round so both figures fall close in time; its
        // latencies build up in idleMs across rounds.
        const LoadFigures idle = LoadKeptAlive(server.Port(), request, body, 1, seconds, &idleMs);
        std::atomic<bool> stopScrapers{false};
        std::vector<std::thread> threads;
        // Scraping time runs from the first scraper's start to the last one's join, the span over
        // which bytes are counted.
        const auto begun = Clock::now();
        for (int s = 0; s < scrapers; ++s)
            threads.emplace_back([&, s] {
                Scrape(static_cast<std::uint8_t>(20 + s), server.AdminPort(), stopScrapers, counts);
            });
        const LoadFigures scraped =
            LoadKeptAlive(server.Port(), request, body, 1, seconds, &scrapedMs);
        // Scrapers stop only after the scraped load ends, so the whole measured pass overlaps
        // scraping.
        stopScrapers = true;
        for (auto& thread : threads)
            thread.join();
        scrapingSeconds += std::chrono::duration<double>(Clock::now() - begun).count();
        std::printf("admin scrape round %d: median %.3f ms idle, %.3f ms with %d scrapers (p99 "
                    "%.3f / %.3f ms)\n",
                    round + 1, idle.medianMs, scraped.medianMs, scrapers, idle.p99Ms,
                    scraped.p99Ms);
        idleFailed += idle.failed;
        scrapedFailed += scraped.failed;
    }
    stop = true;
    loop.join();
    // The summary comes from the pooled samples of all rounds, unlike the per-round lines printed
    // above.
    const LoadFigures idle = Figures(idleMs, 0, idleFailed);
    const LoadFigures scraped = Figures(scrapedMs, 0, scrapedFailed);
    std::printf("proxy latency while %d clients scrape /proxies of %d upstreams, %d rounds of "
                "%.0f s each way:\n",
                scrapers, entries, rounds, seconds);
    std::printf("  median of all requests: %.3f ms idle, %.3f ms scraped: %+.3f ms, "
                "%.2fx (goal: within 1 ms); failed requests %llu idle, %llu scraped\n",
                idle.medianMs, scraped.medianMs, scraped.medianMs - idle.medianMs,
                idle.medianMs > 0 ? scraped.medianMs / idle.medianMs : 0.0,
                static_cast<unsigned long long>(idleFailed),
                static_cast<unsigned long long>(scrapedFailed));
    std::printf("  scrapes: %llu whole, %llu otherwise, %.1f MB/s taken; peak resident %.0f MB "
                "(%.0f MB before scraping)\n",
                static_cast<unsigned long long>(counts.whole.load()),
                static_cast<unsigned long long>(counts.other.load()),
                counts.bytes / 1e6 / std::max(scrapingSeconds, 1e-9), PeakResidentKb() / 1024.0,
                residentBefore / 1024.0);
}

} // namespace tessival::bench
