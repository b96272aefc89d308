#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace tessival::test {

// A TCP listener on one loopback address that accepts and closes every connection on a thread
// of its own, until destroyed. Port 0 takes a free port.
class Listener final {
public:
    Listener(const std::string& address, std::uint16_t port);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t Port() const { return port_; }
    int Accepted() const { return accepted_.load(); }

private:
    void AcceptLoop();

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// Host-order address of a dotted text.
std::uint32_t Address(const std::string& dotted);

} // namespace tessival::test
