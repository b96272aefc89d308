/*
 * Starts microsocks on a free loopback port, configured through command-line flags alone. Each
 * attempt picks a newly chosen port and waits until it accepts; the destructor prints the logs if
 * a test failed and stops the server.
 */
#include "support/net/MicrosocksServer.h"

#include "support/net/StartWithRetry.h"

namespace tessival::test::net {

MicrosocksServer::MicrosocksServer(ProxyLogin login)
{
    StartWithRetry([&] {
        process_.reset();
        port_ = PickFreePort();
        // -i sets the listen address, -p the port, and -b the address outgoing connections are
        // bound to.
        std::vector<std::string> argv = {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p",
                                         std::to_string(port_), "-b", "127.0.0.1"};
        // The credential flags are added only for a non-empty user.
        if (!login.user.empty())
            argv.insert(argv.end(), {"-u", login.user, "-P", login.password});
        process_ =
            std::make_unique<ServerProcess>("microsocks", std::move(argv), dir_ / "microsocks.out");
        process_->SetStopGrace(std::chrono::milliseconds(0));
        process_->WaitForPort(port_);
    });
}

MicrosocksServer::~MicrosocksServer()
{
    if (process_) {
        PrintLogIfFailed(*process_);
        process_->Stop();
    }
}

} // namespace tessival::test::net
