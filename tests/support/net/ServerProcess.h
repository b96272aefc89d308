#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tessival::test::net {

// One server program run by the test process: started in its own process group with its output
// going to a log file, stopped (and the whole group killed) when this object goes away, even
// when the test failed. A server dies with the test process if that one crashes.
class ServerProcess final {
public:
    // `argv[0]` is an absolute path. Throws std::runtime_error when it cannot start.
    ServerProcess(std::string name, std::vector<std::string> argv, std::filesystem::path logFile);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Waits until 127.0.0.1:port accepts a connection. Throws std::runtime_error with the
    // server's log when the process ends first or the timeout passes.
    void WaitForPort(std::uint16_t port,
                     std::chrono::milliseconds timeout = std::chrono::seconds(15));
    bool Running();
    // SIGTERM to the group, SIGKILL after the grace time (0: at once).
    void Stop();
    void SetStopGrace(std::chrono::milliseconds grace) { stopGrace_ = grace; }

    // Further files whose text Log() shows (a server's own log files).
    void AddLogFile(std::filesystem::path file) { logFiles_.push_back(std::move(file)); }
    // The tail of every log file, each under its name.
    std::string Log() const;
    const std::string& Name() const { return name_; }
    pid_t Pid() const { return pid_; }

private:
    std::string name_;
    std::vector<std::filesystem::path> logFiles_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int exitStatus_ = 0;
    std::chrono::milliseconds stopGrace_ = std::chrono::seconds(3);
};

// Runs a tool to its end (at most `timeout`) and returns its standard output; throws
// std::runtime_error with its error output when it fails.
std::string RunTool(const std::vector<std::string>& argv,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
std::uint16_t PickFreePort();

// True when the test process may switch users and write under /etc (the servers then drop to
// their usual unprivileged users, so their files must be readable by everyone).
bool RunningAsRoot();

// Makes `path` readable (and, for folders, enterable) by everyone.
void OpenForServers(const std::filesystem::path& path);

// Prints every log of `processes` to stderr when a test of this process has failed.
void PrintLogIfFailed(const ServerProcess& process);

} // namespace tessival::test::net
