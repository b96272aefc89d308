/*
 * Starts server programs as children in their own process groups, with their output in a log file.
 * WaitForPort polls loopback until the port accepts, and Stop or destruction kills the whole
 * group. Running reaps the child without blocking and keeps its wait status, which WaitForPort and
 * Stop reuse. Free functions alongside pick loopback ports, run short tools to completion and
 * widen file permissions for servers that run as other users.
 */
#include "support/net/ServerProcess.h"

#include "support/RunProgram.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessival::test::net {

namespace {

using Clock = std::chrono::steady_clock;

// Everything the child needs is prepared before fork: between fork and exec only
// async-signal-safe calls are allowed in a threaded process.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& stdoutFile,
            const std::string& stderrFile)
{
    // Built in the parent; the pointers point into argv's strings, which the forked child has as
    // its own copy until exec.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Read before fork so the child can tell whether its parent died before PR_SET_PDEATHSIG took
    // effect.
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        // Its own group lets Stop signal the server and every helper it forks with one
        // kill(-pgid).
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended between fork and prctl, the death signal will never come, so the
        // child exits instead of running orphaned.
        if (getppid() != parent)
            _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int err = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Exit code 127 shows up in the parent only as an early end, which WaitForPort reports
        // together with the log.
        if (in < 0 || out < 0 || err < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Closes every inherited descriptor from 3 up, so the server holds none of the test
        // process's sockets or files.
        close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        // The signal mask and the SIGPIPE disposition survive exec, so both go back to their
        // defaults.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        execv(args[0], args.data());
        _exit(127);
    }
    setpgid(pid, pid); // also from here, so the group exists before anyone signals it
    return pid;
}

// Keeps at most the last `limit` bytes: a 10000-byte log with a limit of 8000 gives "...\n"
// followed by bytes 2000 to 9999.
std::string Tail(const std::filesystem::path& file, std::size_t limit)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return "(no such file)\n";
    std::ostringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    if (all.size() > limit)
        all = "...\n" + all.substr(all.size() - limit);
    return all;
}

// Joins the arguments with single spaces for error messages; it adds no quoting.
std::string Quote(const std::vector<std::string>& argv)
{
    std::string text;
    for (const auto& arg : argv)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

} // namespace

ServerProcess::ServerProcess(std::string name, std::vector<std::string> argv,
                             std::filesystem::path logFile)
    : name_(std::move(name))
{
    // Checked here so that a missing program throws in the parent with a clear message, rather
    // than the child quietly exiting with 127.
    if (argv.empty() || !std::filesystem::path(argv[0]).is_absolute())
        throw std::runtime_error(name_ + ": the program needs an absolute path");
    if (access(argv[0].c_str(), X_OK) != 0)
        throw std::runtime_error(name_ + ": " + argv[0] + " is not installed");
    // One file takes both stdout and stderr; it is opened with O_APPEND, so output from earlier
    // attempts stays in it.
    logFiles_.push_back(logFile);
    pid_ = Spawn(argv, logFile.string(), logFile.string());
}

ServerProcess::~ServerProcess()
{
    Stop();
}

bool ServerProcess::Running()
{
    // Once the child is reaped, its pid is not waited on again, since the pid may by then belong
    // to another process.
    if (pid_ <= 0 || reaped_)
        return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs; only a return of pid_ means it ended,
    // and its status is kept for error messages.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        exitStatus_ = status;
        return false;
    }
    return true;
}

void ServerProcess::WaitForPort(std::uint16_t port, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (;;) {
        // Checked at the start of each round, so a server that exits (bad config, port taken)
        // fails at once with its log instead of after the whole timeout.
        if (!Running()) {
            throw std::runtime_error(name_ + " ended before listening on port " +
                                     std::to_string(port) + " (wait status " +
                                     std::to_string(exitStatus_) + ")\n" + Log());
        }
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool up =
            fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            close(fd);
        if (up)
            return;
        if (Clock::now() > deadline) {
            throw std::runtime_error(name_ + " did not listen on port " + std::to_string(port) +
                                     " in time\n" + Log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ServerProcess::Stop()
{
    if (pid_ <= 0)
        return;
    // The pid is also the group id, because Spawn made the child its group leader.
    const pid_t group = pid_;
    if (Running()) {
        // With zero grace, SIGKILL goes out at once and the wait loop ends immediately.
        kill(-group, stopGrace_.count() > 0 ? SIGTERM : SIGKILL);
        const auto deadline = Clock::now() + stopGrace_;
        while (Running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Still alive after the grace: it is killed and reaped with a blocking waitpid so that no
        // zombie stays.
        if (Running()) {
            kill(-group, SIGKILL);
            waitpid(pid_, &exitStatus_, 0);
            reaped_ = true;
        }
    }
    // Helpers and workers of the server may outlive their leader.
    kill(-group, SIGKILL);
    // With pid_ at -1, a second Stop (for example the destructor's after an explicit Stop) returns
    // at once.
    pid_ = -1;
}

std::string ServerProcess::Log() const
{
    std::string text;
    // Each file shows at most its last 8000 bytes, under a header with the server name and the
    // path.
    for (const auto& file : logFiles_)
        text += "--- " + name_ + ": " + file.string() + "\n" + Tail(file, 8000);
    return text;
}

std::string RunTool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    // A timeout or a nonzero exit throws with the tool's error output; only a success returns its
    // standard output.
    const ProgramResult result = RunProgram(argv, timeout);
    if (result.timedOut)
        throw std::runtime_error(Quote(argv) + ": timed out\n" + result.err);
    if (result.exitCode != 0)
        throw std::runtime_error(Quote(argv) + ": failed (exit code " +
                                 std::to_string(result.exitCode) + ")\n" + result.err);
    return result.out;
}

std::uint16_t PickFreePort()
{
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The
    // socket is closed before returning, so the port is free but not reserved.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

bool RunningAsRoot()
{
    return geteuid() == 0;
}

void OpenForServers(const std::filesystem::path& path)
{
    using std::filesystem::perms;
    const bool folder = std::filesystem::is_directory(path);
    // perm_options::add only sets bits and never clears any. Execute bits go to folders only, so a
    // folder gains 0755 and a file 0644.
    std::filesystem::permissions(
        path,
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read |
            (folder ? perms::owner_exec | perms::group_exec | perms::others_exec : perms::none),
        std::filesystem::perm_options::add);
}

void PrintLogIfFailed(const ServerProcess& process)
{
    // Failed() counts any test that has failed so far in the process, not just the current one.
    if (::testing::UnitTest::GetInstance()->Failed())
        std::cerr << process.Log() << "\n";
}

} // namespace tessival::test::net
