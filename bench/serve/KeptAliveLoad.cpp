/*
 * Drives kept-alive HTTP load and condenses the latencies into figures. LoadKeptAlive starts one
 * thread per client. Each thread reuses one connection, uses SendAll to write each request and
 * ReadAnswer to cut answers out of the byte stream by Content-Length. It redials after a failure
 * or a Connection: close. The good requests' latencies go to Figures, which derives the median and
 * p99.
 */
#include "KeptAliveLoad.h"

#include "support/LoopbackPeer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tessival::bench {

namespace {

using Clock = std::chrono::steady_clock;

int Dial(std::uint16_t port)
{
    return test::DialLoopback(port);
}

} // namespace

// MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE. Partial sends
// continue from where they stopped; an error or a zero-byte send returns false.
bool SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// `pending` carries bytes read past one answer into the next call on the same connection. An
// answer needs a Content-Length: a head of 100 bytes with Content-Length: 1024 waits for 1124
// bytes, and anything after them stays in `pending`. A head with no length, or an early close,
// returns false.
bool ReadAnswer(int fd, std::string& pending, std::string& answer, bool& closes)
{
    char buffer[16384];
    std::size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = pending.substr(0, headEnd + 4);
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The search is on a lowered copy so header case doesn't matter. The leading CRLF keeps it
    // from matching inside the status line; 17 is the length of that CRLF plus "content-length:".
    const std::size_t length = lower.find("\r\ncontent-length:");
    if (length == std::string::npos)
        return false;
    const std::size_t bytes = std::strtoul(lower.c_str() + length + 17, nullptr, 10);
    closes = lower.find("\r\nconnection: close") != std::string::npos;
    while (pending.size() < headEnd + 4 + bytes) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    answer = pending.substr(0, headEnd + 4 + bytes);
    pending.erase(0, headEnd + 4 + bytes);
    return true;
}

// The latencies are taken by value, so sorting leaves the caller's vector untouched. The p99 index
// is min(n−1, n×99/100): 100 latencies give index 99, 50 give 49, 1 gives 0.
LoadFigures Figures(std::vector<double> latenciesMs, double seconds, std::uint64_t failed)
{
    LoadFigures figures;
    figures.seconds = seconds;
    figures.ok = latenciesMs.size();
    figures.failed = failed;
    if (latenciesMs.empty())
        return figures;
    std::sort(latenciesMs.begin(), latenciesMs.end());
    figures.medianMs = latenciesMs[latenciesMs.size() / 2];
    figures.p99Ms = latenciesMs[std::min(latenciesMs.size() - 1, latenciesMs.size() * 99 / 100)];
    return figures;
}

LoadFigures LoadKeptAlive(std::uint16_t proxyPort, const std::string& request,
                          const std::string& body, int clients, double seconds,
                          std::vector<double>* latenciesMs)
{
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<double> latencies;
    std::atomic<std::uint64_t> failed{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            int fd = -1;
            std::string pending;
            while (!stop) {
                const auto begun = Clock::now();
                // Dials lazily. `pending` is cleared because leftover bytes belonged to the
                // connection that was dropped, and the new dial's time counts in this request's
                // latency.
                if (fd < 0) {
                    fd = Dial(proxyPort);
                    pending.clear();
                }
                std::string answer;
                bool closes = false;
                const bool got =
                    fd >= 0 && SendAll(fd, request) && ReadAnswer(fd, pending, answer, closes);
                if (got && answer.starts_with("HTTP/1.1 200") &&
                    answer.find(body) != std::string::npos) {
                    mine.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
                } else if (++failed == 1) {
                    // The first failure says what went wrong; the count says how often.
                    const std::lock_guard guard(lock);
                    std::printf("  first failure: %s\n",
                                got ? answer.substr(0, answer.find("\r\n")).c_str()
                                    : "no answer that could be read");
                }
                // After a failure or a Connection: close, the connection is dropped so that the
                // next request dials afresh.
                if (!got || closes) {
                    if (fd >= 0)
                        ::close(fd);
                    fd = -1;
                }
            }
            if (fd >= 0)
                ::close(fd);
            const std::lock_guard guard(lock);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& thread : threads)
        thread.join();
    // Lets a caller gather every round's raw latencies. The copy is made before `latencies` is
    // moved into Figures.
    if (latenciesMs)
        latenciesMs->insert(latenciesMs->end(), latencies.begin(), latencies.end());
    return Figures(std::move(latencies),
                   std::chrono::duration<double>(Clock::now() - start).count(), failed);
}

} // namespace tessival::bench
