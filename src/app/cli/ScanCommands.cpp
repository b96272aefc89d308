#include "app/cli/ScanCommands.h"

#include "app/cli/DesktopLink.h"
#include "app/cli/RunProgress.h"
#include "scan/ScanRun.h"

#include <iostream>

namespace tessival::cli {

namespace {

int RunScanCommand(CliSession& session)
{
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

    ScanTally tally;
    if (session.runInDesktop) {
        const auto words = session.runInDesktop("scan");
        if (!words)
            return kExitFailure;
        tally.started = TallyNumber(*words, 0) != 0;
        tally.tried = TallyNumber(*words, 1);
        tally.available = TallyNumber(*words, 2);
        tally.unavailable = TallyNumber(*words, 3);
        tally.added = TallyNumber(*words, 4);
        tally.stopped = TallyNumber(*words, 5) != 0;
    } else {
        RunProgress progress(session);
        tally = RunScan(tasks, session.state.doc, progress.Monitor());
    }
    session.out << "addresses: " << tally.tried << " tried, " << tally.available << " available, "
                << tally.unavailable << " unavailable; " << tally.added << " proxy server(s) added";
    endLine();
    if (tally.stopped)
        return kExitStopped;
    if (tally.tried > 0 && tally.available == 0)
        return Fail(session, "no address accepted a connection");
    return kExitOk;
}

} // namespace

void DefineScanCommand(CommandSet& commands)
{
    commands.Command(commands.Root(), "scan",
                     "try every address of the scan tasks and add those that accept",
                     StateUse::Runs, RunScanCommand);
}

} // namespace tessival::cli
