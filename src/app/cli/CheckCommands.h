#pragma once

#include "app/cli/CliSession.h"

namespace tessival::cli {

// check [--filter all|working|not-working] [--ca-bundle FILE]
int RunCheckCommand(CliSession& session, Arguments arguments);

} // namespace tessival::cli
