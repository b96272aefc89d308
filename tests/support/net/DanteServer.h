#pragma once

#include "support/TempDir.h"
#include "support/net/ServerProcess.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tessival::test::net {

// dante (danted) on 127.0.0.1, relaying CONNECT requests to 127.0.0.0/8 only. Without a user it
// serves SOCKS5 without authentication and SOCKS4. With a user it asks SOCKS5 clients for user
// name and password (method 2), checked through PAM with pam_pwdfile against a password file of
// its own: the PAM service file under /etc/pam.d is made for this instance and removed with it,
// which needs root.
struct DanteOptions {
    std::string user = {}; // empty: no authentication
    std::string password = {};
    // Listen on 0.0.0.0, so that every 127.x.y.z reaches the server (only loopback exists
    // in the tests' network namespace; clients are still limited to 127.0.0.0/8).
    bool listenOnAllAddresses = false;
    // The address its outgoing connections come from; another loopback address lets a judge
    // tell the proxy's exit from the client.
    std::string external = "127.0.0.1";
    // Log every connection it relays (one line with "tcp/connect" each) in Log().
    bool logConnects = false;
};

class DanteServer final {
public:
    using Options = DanteOptions;

    explicit DanteServer(Options options = {});
    ~DanteServer();

    std::uint16_t Port() const { return port_; }
    std::string Log() const { return process_->Log(); }
    // Ends the server now (a test's upstream that dies).
    void Stop() { process_->Stop(); }

private:
    void Start(const std::string& folder, const std::string& method, const std::string& rule,
               const Options& options);
    void RemovePamService();

    TempDir dir_;
    std::filesystem::path pamService_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

} // namespace tessival::test::net
