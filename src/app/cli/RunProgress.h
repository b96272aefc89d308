#pragma once

#include "app/cli/CliSession.h"
#include "app/cli/RunInterrupt.h"
#include "check/ConsoleJobMonitor.h"

namespace tessival::cli {

// A run's progress on the command line: the console monitor on stderr (a live line only when
// stderr is a terminal, the info lines with --verbose), stopped by Ctrl-C.
class RunProgress final {
public:
    explicit RunProgress(CliSession& session);

    JobMonitor& Monitor() { return monitor_; }

private:
    RunInterrupt interrupt_;
    ConsoleJobMonitor monitor_;
};

} // namespace tessival::cli
