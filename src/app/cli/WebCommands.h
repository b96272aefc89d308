#pragma once

#include "app/cli/CliSession.h"

namespace tessival::cli {

// web add URL [--name NAME] [--remark TEXT]
// web edit ROW [--url URL] [--name NAME] [--remark TEXT]
// web delete ROW...
// web list
int RunWeb(CliSession& session, Arguments arguments);

} // namespace tessival::cli
