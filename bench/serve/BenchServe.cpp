// Requests per second and added latency through the served port against the same clients
// straight to squid, and the memory of 10,000 open tunnels; per-request rotation against squid
// as a round-robin front over the same upstreams, and a metrics scrape with 10,000 upstreams.
// Run on demand (README.md).
#include "AdminScrape.h"
#include "KeptAliveLoad.h"
#include "engine/OpenFiles.h"
#include "engine/TcpListen.h"
#include "serve/ServeServer.h"
#include "support/LoopbackPeer.h"
#include "support/net/LoopbackServers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <string>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace tessival;
using namespace tessival::test::net;
using namespace tessival::bench;
using Clock = std::chrono::steady_clock;

// Joins the server's served, failed and passed-over counters into one line of text for the
// rotation summary.
struct ServeCountsLine {
    explicit ServeCountsLine(const serve::ServeCounts& counts)
        : text("served " + std::to_string(counts.served) + ", failed " +
               std::to_string(counts.failed) + ", passed over " + std::to_string(counts.passedOver))
    {
    }
    std::string text;
};

// Callers treat a negative result as a failed dial and a descriptor of zero or more as an open
// connection.
int Dial(std::uint16_t port)
{
    return test::DialLoopback(port);
}

// `clients` threads, each asking for the page through the proxy on `proxyPort` one request
// per connection (as a browser through a proxy without keep-alive does), for `seconds`.
LoadFigures Load(std::uint16_t proxyPort, const std::string& request, const std::string& body,
                 int clients, double seconds)
{
    // Every client thread reads `stop` and writes `ok` and `failed`; `latencies` is shared too, so
    // it is only touched under `lock`.
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<double> latencies;
    std::atomic<std::uint64_t> ok{0};
    std::atomic<std::uint64_t> failed{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        // Each client opens a fresh connection per request and reads until the far side closes or
        // errors. That end of stream is the only thing that marks the end of an answer, so the
        // request must make the far side close; main's request does this with Connection: close.
        threads.emplace_back([&] {
            // Latencies are kept per thread and merged once at the end, so the lock is not taken
            // on every request.
            std::vector<double> mine;
            char buffer[16384];
            while (!stop) {
                const auto begun = Clock::now();
                const int fd = Dial(proxyPort);
                std::string answer;
                if (fd >= 0 && SendAll(fd, request)) {
                    for (;;) {
                        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                        if (n <= 0)
                            break;
                        answer.append(buffer, static_cast<std::size_t>(n));
                    }
                }
                // A failed dial leaves `fd` negative, so there is nothing to close.
                if (fd >= 0)
                    ::close(fd);
                // A request counts as good only if the answer is a 200 that contains the whole
                // expected body. A failed dial, a failed send or a short answer counts as failed,
                // and its time is not recorded.
                if (answer.starts_with("HTTP/1.1 200") && answer.find(body) != std::string::npos) {
                    ++ok;
                    mine.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
                } else {
                    ++failed;
                }
            }
            const std::lock_guard guard(lock);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    // The run lasts `seconds`, but `figures.seconds` is measured from before the first thread
    // started to after the last one joined. It therefore also covers the request each thread had
    // in flight when `stop` was set.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& thread : threads)
        thread.join();
    LoadFigures figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.ok = ok;
    figures.failed = failed;
    if (!latencies.empty()) {
        // A partial sort is enough to find the middle value. With an even count the upper middle
        // is taken: four latencies give index 2, the third smallest.
        std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2,
                         latencies.end());
        figures.medianMs = latencies[latencies.size() / 2];
    }
    return figures;
}

// Raising the hard open-files limit needs privilege. If `setrlimit` fails, the limits already in
// force stay, and its result is not checked.
void RaiseHardOpenFiles(rlim_t wanted)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < wanted) {
        limit.rlim_max = wanted; // root may; otherwise the limit in force stays
        limit.rlim_cur = wanted;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    RaiseOpenFilesLimit();
}

// Reads the kB figure of one field of /proc/<pid>/status: the line "VmRSS:    5120 kB" gives 5120,
// because strtoul skips the spaces after the field name. Returns 0 if the file or the field is
// missing.
std::size_t StatusKb(pid_t pid, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtoul(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return 0;
}

// An upstream that ends every tunnel itself: it answers each CONNECT with 200 and then echoes,
// so that the tunnels cost the front what real ones do and the far side costs nothing.
[[noreturn]] void TunnelEnder(int listenFd)
{
    // The wait is level-triggered on the listener and on every accepted client. `heads` is indexed
    // by descriptor number, so descriptors must stay below 70000, the limit main raises before
    // this process is forked.
    const int epoll = ::epoll_create1(0);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listenFd;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, listenFd, &event);
    std::vector<std::string> heads(70000);
    epoll_event ready[256];
    for (;;) {
        const int count = ::epoll_wait(epoll, ready, 256, -1);
        for (int i = 0; i < count; ++i) {
            const int fd = ready[i].data.fd;
            // Accepts every waiting client until accept4 fails. Each client is made non-blocking
            // and watched for input.
            if (fd == listenFd) {
                for (int client;
                     (client = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                    epoll_event in{};
                    in.events = EPOLLIN;
                    in.data.fd = client;
                    ::epoll_ctl(epoll, EPOLL_CTL_ADD, client, &in);
                }
                continue;
            }
            // On end of stream or an error the descriptor is closed, and its head is cleared so
            // that a later client given the same number starts afresh.
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(fd);
                heads[fd].clear();
                continue;
            }
            std::string& head = heads[fd];
            // Each client has two states. Until a blank line ends the CONNECT head, bytes pile up
            // in `head`. After the 200 is sent, the head is replaced by the marker "open" and
            // every later read is echoed back.
            if (head != "open") {
                head.append(buffer, static_cast<std::size_t>(n));
                if (head.find("\r\n\r\n") != std::string::npos) {
                    head = "open";
                    SendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
                }
            } else {
                SendAll(fd, std::string(buffer, static_cast<std::size_t>(n)));
            }
        }
    }
}

// The child gets SIGKILL if the parent dies, so a benchmark that stops early leaves no servers
// behind. `_exit` skips the destructors and exit handlers the child copied from the parent. The
// parent gets the child's pid, or -1 if fork failed.
pid_t Fork(const std::function<void()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        body();
        ::_exit(0);
    }
    return pid;
}

void MeasureTunnels(int count)
{
    std::string error;
    // The listener is created before the fork so that the ender child inherits it. The parent
    // closes its own copy right after forking, so only the child accepts.
    const TcpListener ender = ListenTcp("127.0.0.1:0", 4096, error);
    const std::uint16_t frontPort = PickFreePort();
    const pid_t enderPid = Fork([&] { TunnelEnder(ender.fd); });
    ::close(ender.fd);
    // The front runs in its own process so that its resident memory can be read alone. It is one
    // ServeServer whose only upstream is the ender, and it allows 100 connections more than the
    // tunnels need. It serves until it is killed, or exits with 1 if it cannot listen.
    const pid_t frontPid = Fork([&] {
        ProxyServer upstream;
        upstream.type = "HTTP";
        upstream.address = 0x7F000001;
        upstream.port = ender.port;
        serve::UpstreamPool pool({upstream}, serve::MakePickRule("round-robin"), 3);
        serve::ServeLimits limits;
        limits.maxConnections = count + 100;
        serve::ServeServer server(pool, {}, limits);
        std::string listenError;
        if (!server.Listen("127.0.0.1:" + std::to_string(frontPort), listenError))
            ::_exit(1);
        const std::atomic<bool> never{false};
        server.Serve(never);
    });
    // Waits up to 200 × 20 ms = 4 s for the front to accept a connection.
    for (int i = 0; i < 200 && Dial(frontPort) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Baseline resident memory, taken before any tunnel is open.
    const std::size_t before = StatusKb(frontPid, "VmRSS:");
    std::vector<int> tunnels;
    // The CONNECT target is never dialled: the ender answers every CONNECT itself, whatever it
    // names.
    const std::string connect = "CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n";
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    int opened = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = Dial(frontPort);
        if (fd < 0 || !SendAll(fd, connect)) {
            std::printf("tunnel %d: cannot connect: %s\n", i, std::strerror(errno));
            break;
        }
        // Reads exactly as many bytes as the expected answer has. Any shorter or different reply
        // stops opening tunnels and prints its first line; `got` can be -1, so it is clamped to 0
        // before the substring is taken.
        std::string answer(established.size(), '\0');
        const ssize_t got = ::recv(fd, answer.data(), answer.size(), MSG_WAITALL);
        if (got != static_cast<ssize_t>(answer.size()) || answer != established) {
            const std::string line = answer.substr(0, std::max<ssize_t>(got, 0));
            std::printf("tunnel %d: the front answered \"%s\"\n", i,
                        line.substr(0, line.find('\r')).c_str());
            break;
        }
        tunnels.push_back(fd);
        ++opened;
    }
    // One tunnel carries bytes both ways, so the figure is of tunnels that work.
    std::string echo(5, '\0');
    const bool works = !tunnels.empty() && SendAll(tunnels.back(), "hello") &&
                       ::recv(tunnels.back(), echo.data(), 5, MSG_WAITALL) == 5 && echo == "hello";
    // VmRSS is read with all tunnels open; VmHWM is the highest resident size the front reached.
    const std::size_t during = StatusKb(frontPid, "VmRSS:");
    const std::size_t peak = StatusKb(frontPid, "VmHWM:");
    for (const int fd : tunnels)
        ::close(fd);
    ::kill(frontPid, SIGKILL);
    ::kill(enderPid, SIGKILL);
    ::waitpid(frontPid, nullptr, 0);
    ::waitpid(enderPid, nullptr, 0);
    // The current soft open-files limit is printed because it caps how many tunnels can open.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    std::printf("open tunnels: %d of %d opened (echo through one: %s; open-files limit %llu, two "
                "descriptors a tunnel in the front)\n",
                opened, count, works ? "yes" : "NO",
                static_cast<unsigned long long>(limit.rlim_cur));
    // Per-tunnel cost is the growth in resident memory divided by the tunnels opened. For example,
    // 40960 KB of growth over 10000 tunnels gives 4.10 KB per tunnel.
    std::printf(
        "  front's resident memory: %.1f MB idle, %.1f MB with the tunnels open (peak %.1f MB); "
        "%.2f KB per tunnel\n",
        before / 1024.0, during / 1024.0, peak / 1024.0,
        opened ? double(during - before) / opened : 0.0);
}

// Per-request rotation over `upstreams` squids against squid as a round-robin front over the
// same ones, kept-alive clients on both, for each count of clients: rate, median and tail.
void MeasureRotation(const std::vector<int>& clientCounts, double seconds, int rounds,
                     int upstreamCount)
{
    const std::string body(1024, 'b');
    // Every request fetches the same 1 KB body from this web server.
    const NginxServer web(std::vector<WebPage>{{"/page.html", body, 200, false, "text/plain"}});
    std::vector<std::unique_ptr<SquidServer>> upstreams;
    std::string peers;
    std::vector<ProxyServer> entries;
    for (int i = 0; i < upstreamCount; ++i) {
        upstreams.push_back(std::make_unique<SquidServer>());
        // Each squid upstream also becomes a round-robin parent of the squid front, so both fronts
        // rotate over the same set of upstreams.
        peers += "cache_peer 127.0.0.1 parent " + std::to_string(upstreams.back()->Port()) +
                 " 0 no-query no-digest round-robin name=upstream" + std::to_string(i) + "\n";
        ProxyServer entry;
        entry.type = "HTTP";
        entry.address = 0x7F000001;
        entry.port = upstreams.back()->Port();
        entry.status = ProxyStatus::Working;
        entries.push_back(entry);
    }
    // `never_direct allow all` forces the squid front to go through its parents instead of
    // fetching pages itself.
    const SquidServer squidFront(SquidOptions{
        .via = false, .extraConfig = peers + "never_direct allow all\nprefer_direct off\n"});
    // Both fronts get the same upstream list, marked Working.
    serve::UpstreamPool pool(entries, serve::MakePickRule("round-robin"), 1000000);
    serve::ServeServer server(pool, {});
    std::string error;
    if (!server.Listen("127.0.0.1:0", error)) {
        std::cerr << error << "\n";
        return;
    }
    std::atomic<bool> stop{false};
    // The served front runs its loop on its own thread until `stop` is set.
    std::thread loop([&] { server.Serve(stop); });
    const std::string request = "GET " + web.HttpUrl("/page.html") +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.HttpPort()) +
                                "\r\n\r\n";
    // Both sides' requests of every round count: the tail is of them all, not of a best round.
    for (const int count : clientCounts) {
        // Latencies and failures of all rounds add up per side, so the summary's median and p99
        // cover every request.
        std::vector<double> squidMs;
        std::vector<double> servedMs;
        double squidSeconds = 0;
        double servedSeconds = 0;
        std::uint64_t squidFailed = 0;
        std::uint64_t servedFailed = 0;
        for (int round = 0; round < rounds; ++round) {
            // Within a round, the squid front runs first and the served front second, with the
            // same clients, request and duration.
            const LoadFigures q =
                LoadKeptAlive(squidFront.Port(), request, body, count, seconds, &squidMs);
            const LoadFigures s =
                LoadKeptAlive(server.Port(), request, body, count, seconds, &servedMs);
            std::printf("rotation, %d clients, round %d: squid front %.0f req/s (median %.2f ms, "
                        "p99 %.2f ms, %llu failed), served %.0f req/s (median %.2f ms, p99 %.2f "
                        "ms, %llu failed)\n",
                        count, round + 1, q.Rate(), q.medianMs, q.p99Ms,
                        static_cast<unsigned long long>(q.failed), s.Rate(), s.medianMs, s.p99Ms,
                        static_cast<unsigned long long>(s.failed));
            squidSeconds += q.seconds;
            servedSeconds += s.seconds;
            squidFailed += q.failed;
            servedFailed += s.failed;
        }
        // The seconds of all rounds are summed, so the summary rate is total good requests over
        // total time.
        const LoadFigures squid = Figures(squidMs, squidSeconds, squidFailed);
        const LoadFigures served = Figures(servedMs, servedSeconds, servedFailed);
        // Taken after all rounds for this client count.
        const ServeCountsLine counts{server.Counts()};
        std::printf("per-request rotation over %d squids, %d kept-alive clients, %d rounds:\n",
                    upstreamCount, count, rounds);
        std::printf("  squid round-robin front: %.0f req/s, median %.2f ms, p99 %.2f ms\n",
                    squid.Rate(), squid.medianMs, squid.p99Ms);
        std::printf("  served, rotating per request: %.0f req/s, median %.2f ms, p99 %.2f ms "
                    "(%s)\n",
                    served.Rate(), served.medianMs, served.p99Ms, counts.text.c_str());
        // A ratio prints as 0 when squid's rate or p99 is 0, which avoids dividing by zero.
        std::printf("  rate %.2fx squid's (goal >= 1.0); p99 %.2fx squid's (goal <= 1.0)\n",
                    squid.Rate() > 0 ? served.Rate() / squid.Rate() : 0.0,
                    squid.p99Ms > 0 ? served.p99Ms / squid.p99Ms : 0.0);
    }
    // What each front adds to one request when nothing queues: one client at a time, against
    // the same request straight to one upstream.
    const LoadFigures straight = LoadKeptAlive(upstreams[0]->Port(), request, body, 1, seconds / 2);
    // Each single-client run lasts half of `seconds`. The added latency is each front's median
    // minus the median straight to the first upstream.
    const LoadFigures squidOne = LoadKeptAlive(squidFront.Port(), request, body, 1, seconds / 2);
    const LoadFigures servedOne = LoadKeptAlive(server.Port(), request, body, 1, seconds / 2);
    std::printf("  one client at a time: median %.3f ms straight to an upstream, %.3f ms through "
                "squid (+%.3f ms), %.3f ms served (+%.3f ms; goal < 1 ms)\n",
                straight.medianMs, squidOne.medianMs, squidOne.medianMs - straight.medianMs,
                servedOne.medianMs, servedOne.medianMs - straight.medianMs);
    // The serve loop stops only after the last single-client run.
    stop = true;
    loop.join();
}

// The admin listener's /metrics with `count` upstreams that all carried something.
void MeasureMetricsScrape(int count)
{
    std::vector<ProxyServer> entries;
    for (int i = 0; i < count; ++i) {
        ProxyServer entry;
        entry.type = i % 3 ? "HTTP" : "SOCKS5";
        entry.address = 0x7F000000u + 1u + static_cast<std::uint32_t>(i / 60000);
        entry.port = static_cast<std::uint16_t>(1024 + i % 60000);
        entry.status = ProxyStatus::Working;
        entries.push_back(entry);
    }
    serve::UpstreamPool pool(entries, serve::MakePickRule("round-robin"), 3);
    // Synthetic counters: attempts are (i × 7919) mod 100000 and served is half of that. Entry 2,
    // for example, gets 15838 attempts and 7919 served.
    for (std::size_t i = 0; i < pool.Size(); ++i) {
        pool.Stats(i).attempts = (i * 7919) % 100000;
        pool.Stats(i).served = pool.Stats(i).attempts / 2;
    }
    serve::ServeServer server(pool, {});
    std::string error;
    // The admin listener is opened with empty second and third arguments.
    if (!server.Listen("127.0.0.1:0", error) || !server.ListenAdmin("127.0.0.1:0", {}, {}, error)) {
        std::cerr << error << "\n";
        return;
    }
    std::atomic<bool> stop{false};
    std::thread loop([&] { server.Serve(stop); });
    std::vector<double> times;
    std::size_t bytes = 0;
    // Thirty scrapes, each on a fresh connection that is read until it closes. Failed scrapes are
    // timed too. `bytes` keeps the size of the last answer only.
    for (int i = 0; i < 30; ++i) {
        const auto begun = Clock::now();
        const int fd = Dial(server.AdminPort());
        std::string answer;
        char buffer[16384];
        if (fd >= 0 && SendAll(fd, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")) {
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
        if (fd >= 0)
            ::close(fd);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
        bytes = answer.size();
        if (!answer.starts_with("HTTP/1.1 200"))
            std::printf("metrics scrape %d failed\n", i);
    }
    stop = true;
    loop.join();
    // After sorting, the median is element 15 of 30, the sixteenth fastest; the slowest is the
    // last.
    std::sort(times.begin(), times.end());
    std::printf("metrics scrape with %d upstreams: median %.2f ms, slowest %.2f ms, %zu bytes "
                "(goal < 50 ms)\n",
                count, times[times.size() / 2], times.back(), bytes);
}

} // namespace

// With none of the three mode flags, the run covers tunnels, non-kept-alive load, metrics scrape,
// rotation and admin scrape, in that order.
int main(int argc, char** argv)
{
    int clients = 200;
    double seconds = 4;
    int rounds = 2;
    int tunnels = 10000;
    int upstreams = 3;
    int metricsUpstreams = 10000;
    bool gatewayOnly = false;
    bool scrapeOnly = false;
    bool tailOnly = false;
    int scrapeEntries = 200000;
    int scrapers = 16;
    // Arguments are read as name–value pairs. Unknown names are ignored, and so is a final name
    // with no value. atoi and atof give 0 for text that is not a number. The three mode flags are
    // on only for the exact value "yes".
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--clients")
            clients = std::atoi(argv[i + 1]);
        else if (name == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (name == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (name == "--tunnels")
            tunnels = std::atoi(argv[i + 1]);
        else if (name == "--upstreams")
            upstreams = std::atoi(argv[i + 1]);
        else if (name == "--metrics-upstreams")
            metricsUpstreams = std::atoi(argv[i + 1]);
        else if (name == "--gateway-only")
            gatewayOnly = std::string(argv[i + 1]) == "yes";
        else if (name == "--scrape-only")
            scrapeOnly = std::string(argv[i + 1]) == "yes";
        else if (name == "--tail-only")
            tailOnly = std::string(argv[i + 1]) == "yes";
        else if (name == "--scrape-entries")
            scrapeEntries = std::atoi(argv[i + 1]);
        else if (name == "--scrapers")
            scrapers = std::atoi(argv[i + 1]);
    }
    ::signal(SIGPIPE, SIG_IGN);
    // Raised before any socket is opened, and before the tunnel test forks its children, which
    // inherit the limit.
    RaiseHardOpenFiles(70000);
    // The tail is measured at 50 clients and at the --clients count.
    const std::vector<int> tailClients = {50, clients};
    // --scrape-only runs only the admin scrape. --tail-only runs only rotation. --gateway-only
    // runs metrics scrape, rotation and admin scrape.
    if (scrapeOnly) {
        MeasureAdminScrape(scrapeEntries, scrapers, seconds, rounds);
        return 0;
    }
    if (tailOnly || gatewayOnly) {
        if (gatewayOnly)
            MeasureMetricsScrape(metricsUpstreams);
        MeasureRotation(tailClients, seconds, rounds, upstreams);
        if (gatewayOnly)
            MeasureAdminScrape(scrapeEntries, scrapers, seconds, rounds);
        return 0;
    }
    // First, while no earlier connection of this run holds a local port in TIME_WAIT.
    MeasureTunnels(tunnels);

    const std::string body(1024, 'b');
    const NginxServer web(std::vector<WebPage>{{"/page.html", body, 200, false, "text/plain"}});
    const SquidServer squid;
    // Connection: close is needed because Load finds the end of each answer by the server closing.
    const std::string request = "GET " + web.HttpUrl("/page.html") +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.HttpPort()) +
                                "\r\nConnection: close\r\n\r\n";

    ProxyServer upstream;
    upstream.type = "HTTP";
    upstream.address = 0x7F000001;
    upstream.port = squid.Port();
    // One upstream, the squid that clients also reach directly, so the served port's only extra is
    // its own hop.
    serve::UpstreamPool pool({upstream}, serve::MakePickRule("round-robin"), 1000000);
    serve::ServeServer server(pool, {});
    std::string error;
    if (!server.Listen("127.0.0.1:0", error)) {
        std::cerr << error << "\n";
        return 1;
    }
    std::atomic<bool> stop{false};
    std::thread loop([&] { server.Serve(stop); });

    LoadFigures direct;
    LoadFigures served;
    // Each round measures direct first, then served. The best rate on each side is kept
    // independently, with that round's median, so the two winners can come from different rounds.
    for (int round = 0; round < rounds; ++round) {
        const LoadFigures d = Load(squid.Port(), request, body, clients, seconds);
        const LoadFigures s = Load(server.Port(), request, body, clients, seconds);
        std::printf("round %d: direct %.0f req/s (median %.2f ms, %llu failed), served %.0f req/s "
                    "(median %.2f ms, %llu failed)\n",
                    round + 1, d.Rate(), d.medianMs, static_cast<unsigned long long>(d.failed),
                    s.Rate(), s.medianMs, static_cast<unsigned long long>(s.failed));
        if (d.Rate() > direct.Rate())
            direct = d;
        if (s.Rate() > served.Rate())
            served = s;
    }
    stop = true;
    loop.join();
    std::printf("%d clients, best of %d rounds of %.0f s:\n", clients, rounds, seconds);
    std::printf("  straight to squid: %.0f req/s, median %.2f ms\n", direct.Rate(),
                direct.medianMs);
    std::printf("  through the served port: %.0f req/s, median %.2f ms\n", served.Rate(),
                served.medianMs);
    std::printf(
        "  ratio %.2f of the direct rate (goal >= 0.7); median %.2f ms more under this load\n",
        direct.Rate() > 0 ? served.Rate() / direct.Rate() : 0.0, served.medianMs - direct.medianMs);
    // What the extra hop adds to one request when nothing queues: one client at a time.
    const LoadFigures directOne = Load(squid.Port(), request, body, 1, seconds / 2);
    // The direct single-client run happens while no serve loop is running. The loop is then
    // restarted on the same server and listener by clearing `stop` and calling Serve on a new
    // thread.
    stop = false;
    std::thread again([&] { server.Serve(stop); });
    const LoadFigures servedOne = Load(server.Port(), request, body, 1, seconds / 2);
    stop = true;
    again.join();
    std::printf("one client at a time: median %.3f ms straight, %.3f ms served: added %.3f ms "
                "(goal < 1 ms)\n",
                directOne.medianMs, servedOne.medianMs, servedOne.medianMs - directOne.medianMs);
    // The remaining measurements each set up their own servers.
    MeasureMetricsScrape(metricsUpstreams);
    MeasureRotation(tailClients, seconds, rounds, upstreams);
    MeasureAdminScrape(scrapeEntries, scrapers, seconds, rounds);
    return 0;
}
