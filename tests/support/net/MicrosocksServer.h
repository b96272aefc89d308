#pragma once

#include "support/TempDir.h"
#include "support/net/ProxyLogin.h"
#include "support/net/ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tessival::test::net {

// microsocks as a SOCKS5 proxy on 127.0.0.1, its outgoing connections bound to 127.0.0.1. With
// a user it accepts only user name and password (method 2).
// It relays to any address: only the tests' network namespace, which has nothing but
// loopback, keeps it on loopback.
class MicrosocksServer final {
public:
    explicit MicrosocksServer(ProxyLogin login = {});
    ~MicrosocksServer();

    std::uint16_t Port() const { return port_; }
    std::string Log() const { return process_->Log(); }

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

} // namespace tessival::test::net
