#include "app/cli/ScanCommands.h"

#include "app/cli/RunInterrupt.h"
#include "check/ConsoleJobMonitor.h"
#include "scan/ScanRun.h"

#include <iostream>

namespace tessival::cli {

int RunScanCommand(CliSession& session, Arguments arguments)
{
    if (!arguments.empty())
        return kExitUsage;
    const ScanTaskList& tasks = session.state.scanTasks;
    std::size_t skipped = 0;
    for (std::size_t row = 0; row < tasks.Count(); ++row)
        skipped += tasks.IsScannable(row) ? 0 : 1;
    if (tasks.CountScanAddresses() == 0) {
        session.out << "no addresses to scan (see \"tasks add\")";
        if (skipped > 0)
            session.out << "; " << skipped << " task(s) skipped: start above end or unreadable";
        session.out << '\n';
        return kExitOk;
    }

    const RunInterrupt interrupt;
    ConsoleJobMonitor monitor(session.out, session.verbose,
                              &session.out == &std::cout && StdoutIsTerminal());
    monitor.SetInterruptFlag(interrupt.Flag());
    const ScanTally tally = RunScan(tasks, session.state.doc, monitor);
    session.out << "addresses: " << tally.tried << " tried, " << tally.available << " available, "
                << tally.unavailable << " unavailable; " << tally.added << " proxy server(s) added";
    if (skipped > 0)
        session.out << "; " << skipped << " task(s) skipped: start above end or unreadable";
    session.out << '\n';
    return kExitOk;
}

} // namespace tessival::cli
