#pragma once

#include "support/TempDir.h"
#include "support/net/ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tessival::test::net {

// privoxy as an HTTP proxy on 127.0.0.1, from and to 127.0.0.0/8 only, with no action or
// filter files: it passes pages and CONNECT tunnels as they are. It has no proxy
// authentication.
class PrivoxyServer final {
public:
    PrivoxyServer();
    ~PrivoxyServer();

    std::uint16_t Port() const { return port_; }
    std::string Log() const { return process_->Log(); }

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

} // namespace tessival::test::net
