#pragma once

#include "support/TempDir.h"
#include "support/net/ProxyLogin.h"
#include "support/net/ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tessival::test::net {

// apache2 as a forward proxy (mod_proxy, mod_proxy_http, mod_proxy_connect) on 127.0.0.1:
// plain requests and CONNECT to any port. Without a user it serves clients on 127.0.0.0/8; with
// one it asks for basic proxy authentication (mod_auth_basic against a password file).
// It relays to any address: only the tests' network namespace, which has nothing but
// loopback, keeps it on loopback.
class ApacheProxyServer final {
public:
    explicit ApacheProxyServer(ProxyLogin login = {});
    ~ApacheProxyServer();

    std::uint16_t Port() const { return port_; }
    std::string Log() const { return process_->Log(); }

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

} // namespace tessival::test::net
