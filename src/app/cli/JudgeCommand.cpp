#include "app/cli/JudgeCommand.h"

#include "app/cli/RowArguments.h"
#include "app/cli/RunInterrupt.h"
#include "judge/JudgeServer.h"

#include <chrono>
#include <csignal>
#include <ostream>
#include <thread>

namespace tessival::cli {

namespace {

// Loopback unless the user names another address: a judge is for proxies the user runs.
constexpr const char* kDefaultListen = "127.0.0.1:8899";

std::atomic<bool> terminated{false};

extern "C" void OnTerminate(int)
{
    terminated.store(true);
}

// SIGTERM ends the judge as Ctrl-C does, so a service manager can stop it cleanly.
class TerminateStops final {
public:
    TerminateStops()
    {
        terminated = false;
        struct sigaction action {};
        action.sa_handler = OnTerminate;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &previous_);
    }
    ~TerminateStops() { sigaction(SIGTERM, &previous_, nullptr); }
    TerminateStops(const TerminateStops&) = delete;
    TerminateStops& operator=(const TerminateStops&) = delete;

private:
    struct sigaction previous_ {};
};

} // namespace

int RunJudgeCommand(CliSession& session, Arguments arguments)
{
    const auto split = SplitOptions(arguments, {"--listen"});
    if (!split || !split->words.empty())
        return kExitUsage;
    const auto listen = split->options.find("--listen");
    const std::string address = listen == split->options.end() ? kDefaultListen : listen->second;

    JudgeServer server;
    std::string error;
    if (!server.Listen(address, error))
        return Fail(session, error);
    session.out << "judge: serving http://" << server.Address() << ':' << server.Port()
                << "/ (key = value lines; JSON at /json); Ctrl-C stops" << std::endl;

    const RunInterrupt interrupt;
    const TerminateStops terminate;
    // One flag for the loop: either signal ends it.
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (!interrupt.Flag()->load() && !terminated.load() && !stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    server.Serve(stop);
    stop = true;
    watcher.join();
    session.out << "judge: stopped\n";
    return kExitOk;
}

} // namespace tessival::cli
