#pragma once

#include "app/cli/CliSession.h"

namespace tessival::cli {

// judge [--listen ADDRESS:PORT]: serves a judge page until Ctrl-C or SIGTERM.
int RunJudgeCommand(CliSession& session, Arguments arguments);

} // namespace tessival::cli
