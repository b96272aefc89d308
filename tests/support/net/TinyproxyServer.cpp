/*
 * Starts tinyproxy in the foreground on a free loopback port, writing a fresh config on each
 * attempt and adding basic authentication when a user is given. Each StartWithRetry attempt writes
 * the config again with the newly picked port.
 */
#include "support/net/TinyproxyServer.h"

#include "support/net/StartWithRetry.h"

namespace tessival::test::net {

TinyproxyServer::TinyproxyServer(ProxyLogin login)
{
    OpenForServers(dir_.Path());
    StartWithRetry([&] {
        process_.reset();
        port_ = PickFreePort();
        // No LogFile: with -d it logs to the output ServerProcess keeps.
        std::string config = "Port " + std::to_string(port_) +
                             "\nListen 127.0.0.1\nTimeout 60\nLogLevel Info\nMaxClients 100\n"
                             "Allow 127.0.0.0/8\n";
        // As root it drops to nobody, which is why the folder and the config are made readable by
        // others.
        if (RunningAsRoot())
            config += "User nobody\nGroup nogroup\n";
        // The user and password go into the config as plain text, separated by a space.
        if (!login.user.empty())
            config += "BasicAuth " + login.user + " " + login.password + "\n";
        const auto file = dir_.Write("tinyproxy.conf", config);
        OpenForServers(file);
        process_ = std::make_unique<ServerProcess>(
            "tinyproxy", std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", file.string()},
            dir_ / "tinyproxy.out");
        // No grace: Stop kills it at once.
        process_->SetStopGrace(std::chrono::milliseconds(0));
        process_->WaitForPort(port_);
    });
}

TinyproxyServer::~TinyproxyServer()
{
    if (process_) {
        PrintLogIfFailed(*process_);
        process_->Stop();
    }
}

} // namespace tessival::test::net
