#include "app/cli/RunProgress.h"

#include <iostream>
#include <unistd.h>

namespace tessival::cli {

RunProgress::RunProgress(CliSession& session)
    : monitor_(session.err, session.verbose,
               &session.err == &std::cerr && ::isatty(STDERR_FILENO) == 1)
{
    monitor_.SetInterruptFlag(interrupt_.Flag());
}

} // namespace tessival::cli
