#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tessival::bench {

// A minimal HTTP server on 127.0.0.1: "GET /page/K" answers page K of `pages`, anything else
// 404. One connection per request, several accepting threads.
class LoopbackHttpServer final {
public:
    LoopbackHttpServer(std::vector<std::string> pages, int threads);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::string Url(std::size_t page) const;

private:
    void Serve();
    void Answer(int client);

    std::vector<std::string> replies_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Accepts every connection to one port on every address (0.0.0.0) and closes it at once.
class AcceptEverywhere final {
public:
    AcceptEverywhere(std::uint16_t port, int threads);
    ~AcceptEverywhere();
    AcceptEverywhere(const AcceptEverywhere&) = delete;
    AcceptEverywhere& operator=(const AcceptEverywhere&) = delete;

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace tessival::bench
