#pragma once

#include "support/TempDir.h"
#include "support/net/ProxyLogin.h"
#include "support/net/ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tessival::test::net {

// tinyproxy as an HTTP proxy on 127.0.0.1 for clients on 127.0.0.0/8: plain requests and
// CONNECT to any port. With a user it asks for basic proxy authentication (BasicAuth).
// It relays to any address: only the tests' network namespace, which has nothing but
// loopback, keeps it on loopback.
class TinyproxyServer final {
public:
    explicit TinyproxyServer(ProxyLogin login = {});
    ~TinyproxyServer();

    std::uint16_t Port() const { return port_; }
    std::string Log() const { return process_->Log(); }

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

} // namespace tessival::test::net
