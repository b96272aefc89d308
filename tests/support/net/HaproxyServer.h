#pragma once

#include "support/TempDir.h"
#include "support/net/ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessival::test::net {

// HAProxy in TCP mode on 127.0.0.1, handing each new client connection to the next of
// `backends` (ports on 127.0.0.1) in turn, as a balancer in front of several gateways does.
class HaproxyServer final {
public:
    explicit HaproxyServer(std::vector<std::uint16_t> backends);
    ~HaproxyServer();

    std::uint16_t Port() const { return port_; }
    std::string Log() const { return process_->Log(); }

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

} // namespace tessival::test::net
