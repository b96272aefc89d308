#include "app/cli/ScanCommands.h"

#include "app/cli/RunProgress.h"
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
    // Both summaries end by naming the rows that could not be scanned.
    const auto endLine = [&] {
        if (skipped > 0)
            session.out << "; " << skipped << " task(s) skipped: start above end or unreadable";
        session.out << '\n';
        return kExitOk;
    };
    if (tasks.CountScanAddresses() == 0) {
        session.out << "no addresses to scan (see \"tasks add\")";
        return endLine();
    }

    RunProgress progress(session);
    const ScanTally tally = RunScan(tasks, session.state.doc, progress.Monitor());
    session.out << "addresses: " << tally.tried << " tried, " << tally.available << " available, "
                << tally.unavailable << " unavailable; " << tally.added << " proxy server(s) added";
    return endLine();
}

} // namespace tessival::cli
