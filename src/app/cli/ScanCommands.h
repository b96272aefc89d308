#pragma once

#include "app/cli/CliSession.h"

namespace tessival::cli {

// scan: every address of every scan task, with the saved scan options.
int RunScanCommand(CliSession& session, Arguments arguments);

} // namespace tessival::cli
