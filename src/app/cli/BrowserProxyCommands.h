#pragma once

#include "app/cli/CliSession.h"

namespace tessival::cli {

// browser-proxy [show | set ADDRESS:PORT | remove]: the desktop's proxy setting.
int RunBrowserProxy(CliSession& session, Arguments arguments);

} // namespace tessival::cli
