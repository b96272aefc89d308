/*
 * Drives a server with kept-alive HTTP load and sums up what it answered. Each of LoadKeptAlive's
 * client threads loops on its own socket: SendAll writes the whole request, and ReadAnswer reads
 * exactly one answer, using its Content-Length to find where it ends. The `pending` buffer carries
 * any bytes received past that answer over to the next read on the same connection. Latencies stay
 * per thread and are merged under the lock once the thread stops, so the hot loop shares only the
 * two atomic counters and the stop flag.
 */
#include "cluster/KeptAliveLoad.h"

#include "support/LoopbackPeer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessival::bench {

namespace {

using Clock = std::chrono::steady_clock;

bool SendAll(int fd, const std::string& bytes)
{
    // Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
    // peer into an error return instead of a SIGPIPE that would end the whole process.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One answer framed by its Content-Length; false when the connection ended first.
bool ReadAnswer(int fd, std::string& pending, std::string& answer, bool& closes)
{
    char buffer[16384];
    std::size_t headEnd;
    // Reads until the blank line that ends the head. Earlier reads may already hold part or all of
    // it in `pending`.
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    std::string head = pending.substr(0, headEnd + 4);
    // Lowercases a copy of the head only, so header names match whatever case the server uses, and
    // the body is left as it is.
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The leading CRLF means the status line can never match. An answer without Content-Length,
    // chunked for example, returns false and is counted as a failure.
    const std::size_t length = head.find("\r\ncontent-length:");
    if (length == std::string::npos)
        return false;
    // 17 is the length of "\r\ncontent-length:". strtoul skips the space after the colon.
    const std::size_t bytes = std::strtoul(head.c_str() + length + 17, nullptr, 10);
    closes = head.find("\r\nconnection: close") != std::string::npos;
    // Needs the head plus the body. For example, with the head ending at 100 (headEnd 100) and a
    // length of 1024, it reads until pending holds 1128 bytes.
    while (pending.size() < headEnd + 4 + bytes) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    answer = pending.substr(0, headEnd + 4 + bytes);
    // Keeps any bytes past this answer for the next call on the same connection.
    pending.erase(0, headEnd + 4 + bytes);
    return true;
}

} // namespace

LoadFigures LoadKeptAlive(std::uint16_t port, const std::string& request, const std::string& body,
                          int clients, double seconds)
{
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<double> latencies;
    std::atomic<std::uint64_t> ok{0};
    std::atomic<std::uint64_t> failed{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            int fd = -1;
            std::string pending;
            // Each thread checks stop only between requests, so the join waits for every request
            // already in flight.
            while (!stop) {
                // Taken before any reconnect, so the latency of a request that opens a connection
                // includes the dial.
                const auto begun = Clock::now();
                if (fd < 0) {
                    fd = test::DialLoopback(port);
                    pending.clear();
                }
                std::string answer;
                bool closes = false;
                const bool got =
                    fd >= 0 && SendAll(fd, request) && ReadAnswer(fd, pending, answer, closes);
                // A 200 whose body is missing still counts as failed, but the connection is kept.
                if (got && answer.starts_with("HTTP/1.1 200") &&
                    answer.find(body) != std::string::npos) {
                    ++ok;
                    mine.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
                } else {
                    ++failed;
                }
                // Closes only after a read failure or a "Connection: close" head; the next loop
                // dials again and clears pending.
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
    LoadFigures figures;
    // Measured after the joins, so Rate divides ok by a time slightly longer than `seconds`.
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.ok = ok;
    figures.failed = failed;
    if (!latencies.empty()) {
        // Partial selection puts element size/2 in place. With five latencies that is the third
        // smallest; with four it is the upper of the two middle values.
        std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2,
                         latencies.end());
        figures.medianMs = latencies[latencies.size() / 2];
    }
    return figures;
}

} // namespace tessival::bench
