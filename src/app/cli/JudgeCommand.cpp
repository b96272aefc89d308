/*
 * Defines the judge command, which serves a page echoing each request it gets until Ctrl-C or
 * SIGTERM. The listen address is a shared string that the --listen option fills and the run lambda
 * reads. While Serve blocks this thread, a watcher thread polls both signal holders and turns
 * either of them into the one stop flag that Serve watches.
 */
#include "app/cli/JudgeCommand.h"

#include "app/cli/CommandSet.h"
#include "app/cli/RunInterrupt.h"
#include "app/cli/TerminateStops.h"
#include "judge/JudgeServer.h"

#include <chrono>
#include <csignal>
#include <memory>
#include <ostream>
#include <thread>

namespace tessival::cli {

namespace {

// Loopback unless the user names another address: a judge is for proxies the user runs.
constexpr const char* kDefaultListen = "127.0.0.1:8899";

int RunJudge(CliSession& session, const std::string& address)
{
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
    // Polls every 100 ms, so a signal can take that long to stop Serve.
    std::thread watcher([&] {
        while (!interrupt.Flag()->load() && !terminate.Asked() && !stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    server.Serve(stop);
    // Serve may return on its own; raising the flag then also ends the watcher, or join would wait
    // for a signal.
    stop = true;
    watcher.join();
    session.out << "judge: stopped\n";
    return kExitOk;
}

} // namespace

void DefineJudgeCommand(CommandSet& commands)
{
    auto listen = std::make_shared<std::string>(kDefaultListen);
    commands
        .Command(commands.Root(), "judge",
                 "serve a page that echoes each request it gets, for the anonymity checks",
                 StateUse::None,
                 [listen](CliSession& session) { return RunJudge(session, *listen); })
        .add_option("--listen", *listen,
                    "ADDRESS:PORT to serve on (default 127.0.0.1:8899; another address than "
                    "loopback serves every host that reaches it)");
}

} // namespace tessival::cli
