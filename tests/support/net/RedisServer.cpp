#include "support/net/RedisServer.h"

#include "support/net/StartWithRetry.h"

namespace tessival::test::net {

RedisServer::RedisServer(std::uint16_t port)
    : port_(port)
{
    // Captured before the first pick, because port_ is no longer 0 afterwards and later retries
    // must still pick a new port.
    const bool pickPort = port_ == 0;
    StartWithRetry([&] {
        if (pickPort)
            port_ = PickFreePort();
        Start();
    });
}

RedisServer::~RedisServer()
{
    if (process_)
        PrintLogIfFailed(*process_);
    Stop();
}

void RedisServer::Start()
{
    // Start may follow Stop: resetting first ends any old process before a new one binds the same
    // port.
    process_.reset();
    process_ = std::make_unique<ServerProcess>(
        "redis-server",
        std::vector<std::string>{"/usr/bin/redis-server", "--bind", "127.0.0.1", "--port",
                                 std::to_string(port_), "--save", "", "--appendonly", "no", "--dir",
                                 dir_.Path().string(), "--daemonize", "no"},
        dir_ / "redis.out");
    process_->SetStopGrace(std::chrono::milliseconds(0));
    process_->WaitForPort(port_);
}

void RedisServer::Stop()
{
    if (process_)
        process_->Stop();
}

std::string RedisServer::Command(const std::vector<std::string>& words) const
{
    std::vector<std::string> argv = {"/usr/bin/redis-cli", "-h", "127.0.0.1", "-p",
                                     std::to_string(port_)};
    argv.insert(argv.end(), words.begin(), words.end());
    return RunTool(argv);
}

} // namespace tessival::test::net
