/*
 * Starts HAProxy in TCP mode on a free loopback port, with one backend of round-robin servers.
 * Each start attempt rewrites haproxy.cfg with a newly picked port and waits until it accepts. The
 * destructor prints the logs if a test failed and stops the server.
 */
#include "support/net/HaproxyServer.h"

#include "support/net/StartWithRetry.h"

namespace tessival::test::net {

HaproxyServer::HaproxyServer(std::vector<std::uint16_t> backends)
{
    StartWithRetry([&] {
        process_.reset();
        port_ = PickFreePort();
        // No health checks: a gateway counts as up from the start, and the order of turns is
        // the tests' to know.
        std::string config = "global\n  maxconn 4096\n"
                             "defaults\n  mode tcp\n  timeout connect 5s\n"
                             "  timeout client 120s\n  timeout server 120s\n"
                             "frontend front\n  bind 127.0.0.1:" +
                             std::to_string(port_) +
                             "\n  default_backend gateways\n"
                             "backend gateways\n  balance roundrobin\n";
        for (std::size_t i = 0; i < backends.size(); ++i)
            config += "  server g" + std::to_string(i) +
                      " 127.0.0.1:" + std::to_string(backends[i]) + "\n";
        const auto file = dir_.Write("haproxy.cfg", config);
        process_ = std::make_unique<ServerProcess>(
            "haproxy", std::vector<std::string>{"/usr/sbin/haproxy", "-db", "-f", file.string()},
            dir_ / "haproxy.out");
        // The stop is given a grace time of zero.
        process_->SetStopGrace(std::chrono::milliseconds(0));
        process_->WaitForPort(port_);
    });
}

HaproxyServer::~HaproxyServer()
{
    if (process_) {
        PrintLogIfFailed(*process_);
        process_->Stop();
    }
}

} // namespace tessival::test::net
