#pragma once

#include "app/cli/CliSession.h"

namespace tessival::cli {

// download [--ca-bundle FILE]: every web resource, with the saved download options.
int RunDownloadCommand(CliSession& session, Arguments arguments);

} // namespace tessival::cli
