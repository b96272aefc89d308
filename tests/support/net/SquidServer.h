#pragma once

#include "support/TempDir.h"
#include "support/net/ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tessival::test::net {

// squid as an HTTP proxy on 127.0.0.1: plain requests, CONNECT tunnels to any port and FTP
// gateway requests, all to 127.0.0.0/8 only (everything else is denied). With a user name it
// asks for basic proxy authentication (407) and accepts only that user and password.
struct SquidOptions {
    std::string user = {}; // empty: no authentication
    std::string password = {};
    // Listen on 0.0.0.0, so that every 127.x.y.z reaches the server (only loopback exists
    // in the tests' network namespace; clients are still limited to 127.0.0.0/8).
    bool listenOnAllAddresses = false;
    // What it tells the servers it forwards to: the client's address in X-Forwarded-For
    // (forwarded_for on), a Via header, and the address its connections come from.
    bool forwardClientAddress = false;
    bool via = true;
    std::string outgoingAddress = {}; // empty: the system's choice
    // 0: a free port. A fixed one lets a test stop the server and start it again where its
    // clients expect it.
    std::uint16_t port = 0;
    // Lines added to the configuration as they are (a benchmark's cache_peer lines).
    std::string extraConfig = {};
};

class SquidServer final {
public:
    using Options = SquidOptions;

    explicit SquidServer(Options options = {});
    ~SquidServer();

    std::uint16_t Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Log() const { return process_->Log(); }
    // Ends the server now (a test's upstream that dies).
    void Stop() { process_->Stop(); }
    // The requests it served, one line each.
    std::string AccessLog() const;

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

} // namespace tessival::test::net
