#pragma once

#include "support/TempDir.h"
#include "support/net/ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tessival::test::net {

// redis-server on 127.0.0.1, in memory only (nothing saved), on `port` or a free one.
class RedisServer final {
public:
    explicit RedisServer(std::uint16_t port = 0);
    ~RedisServer();

    std::uint16_t Port() const { return port_; }
    std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
    std::string Log() const { return process_ ? process_->Log() : std::string(); }
    // Stopped at once, as an outage; Start brings it back on the same port, empty.
    void Stop();
    void Start();
    // redis-cli's answer to `words`.
    std::string Command(const std::vector<std::string>& words) const;

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

} // namespace tessival::test::net
