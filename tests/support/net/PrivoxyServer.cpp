/*
 * Starts privoxy in the foreground on a free loopback port, writing a fresh config into its
 * temporary folder on each attempt. StartWithRetry repeats the whole attempt with a new port
 * whenever it throws.
 */
#include "support/net/PrivoxyServer.h"

#include "support/net/StartWithRetry.h"

namespace tessival::test::net {

PrivoxyServer::PrivoxyServer()
{
    const std::string d = dir_.Path().string();
    StartWithRetry([&] {
        // Ends the previous attempt's process before a new port is picked, so a retry never leaves
        // two instances running.
        process_.reset();
        port_ = PickFreePort();
        // In the foreground it logs to its output. Debug levels: 1 each request, 2 status
        // lines, 4096 startup and warnings.
        const auto file = dir_.Write("config", "listen-address 127.0.0.1:" + std::to_string(port_) +
                                                   "\nconfdir " + d +
                                                   "\npermit-access 127.0.0.0/8 127.0.0.0/8\n"
                                                   "enable-remote-toggle 0\nenable-edit-actions 0\n"
                                                   "debug 1\ndebug 2\ndebug 4096\n");
        process_ = std::make_unique<ServerProcess>(
            "privoxy", std::vector<std::string>{"/usr/sbin/privoxy", "--no-daemon", file.string()},
            dir_ / "privoxy.out");
        // A grace of 0 makes Stop send SIGKILL at once instead of SIGTERM.
        process_->SetStopGrace(std::chrono::milliseconds(0));
        process_->WaitForPort(port_);
    });
}

PrivoxyServer::~PrivoxyServer()
{
    // Prints the server's log only when some test of the run has failed, then kills its process
    // group.
    if (process_) {
        PrintLogIfFailed(*process_);
        process_->Stop();
    }
}

} // namespace tessival::test::net
