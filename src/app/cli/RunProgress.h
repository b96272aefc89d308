#pragma once

#include "app/cli/CliSession.h"
#include "app/cli/FirstFailure.h"
#include "app/cli/RunInterrupt.h"
#include "runs/ConsoleJobMonitor.h"

namespace tessival::cli {

// A run's progress on the command line: the console monitor on stderr (a live line only when
// stderr is a terminal, the info lines with --verbose), stopped by Ctrl-C.
class RunProgress final {
public:
    explicit RunProgress(CliSession& session);

    JobMonitor& Monitor() { return failure_; }
    // The reason given for the first item that failed; empty when none did.
    std::string FirstFailureReason() const { return failure_.Reason(); }

private:
    RunInterrupt interrupt_;
    ConsoleJobMonitor monitor_;
    FirstFailure failure_{monitor_};
};

} // namespace tessival::cli
