/*
 * Runs a program as a child with stdin read from /dev/null and stdout and stderr each sent into a
 * pipe, then reads both pipes with poll until both reach end of file or the deadline passes. While
 * waiting it may send one SIGINT, at a set time, when a polled condition holds, or both. A program
 * still running at the deadline is killed. Either way the child is always reaped, and its exit
 * code is kept only when it exited normally within the time.
 */
#include "support/RunProgram.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tessival::test {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe MakePipe()
{
    // O_CLOEXEC keeps the original pipe ends out of the child; only the copies made on fds 1 and 2
    // survive the exec.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    return Pipe{fds[0], fds[1]};
}

} // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         std::optional<std::chrono::milliseconds> interruptAfter,
                         const std::function<bool()>& interruptWhen)
{
    Pipe out = MakePipe();
    Pipe err = MakePipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks argv[0] up on PATH. The pointers in args point into `argv`, which
    // outlives the call.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or read would never return 0 and the loop would run
    // until the timeout.
    close(out.write);
    close(err.write);
    if (spawned != 0) {
        close(out.read);
        close(err.read);
        throw std::runtime_error("cannot start " + argv[0]);
    }

    ProgramResult result;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + timeout;
    bool interruptPending = interruptAfter.has_value() || interruptWhen;
    // Without interruptAfter the interrupt is due from the start, so only interruptWhen decides
    // when it is sent.
    const auto interruptAt = interruptAfter ? started + *interruptAfter : started;
    constexpr auto kConditionPoll = std::chrono::milliseconds(20);
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool timedOut = false;
    while (open > 0) {
        const auto now = std::chrono::steady_clock::now();
        // Cleared after sending, so SIGINT goes out at most once.
        if (interruptPending && now >= interruptAt && (!interruptWhen || interruptWhen())) {
            kill(pid, SIGINT);
            interruptPending = false;
        }
        auto wakeAt = interruptPending ? std::min(interruptAt, deadline) : deadline;
        // With a condition, the loop wakes at least every 20 ms to poll it. For example, with the
        // interrupt due at 100 ms and now at 110 ms while the condition is still false, wakeAt is
        // 130 ms, capped at the deadline.
        if (interruptPending && interruptWhen)
            wakeAt = std::min(deadline, std::max(interruptAt, now + kConditionPoll));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now);
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        // The +1 rounds the truncated wait up, so 0.4 ms left waits 1 ms instead of spinning on
        // poll(0). EINTR loops back, while any other poll error ends reading without counting as a
        // timeout.
        if (poll(fds, 2, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are read too, so that a closed pipe shows up as read returning 0
            // and its stream is closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    // SIGKILL is sent only on timeout, so that waitpid does not wait on a program that is hanging.
    if (timedOut)
        kill(pid, SIGKILL);
    result.timedOut = timedOut;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // On a timeout or a death by signal, exitCode keeps its -1.
    if (!timedOut && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace tessival::test
