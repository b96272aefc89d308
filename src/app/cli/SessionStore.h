#pragma once

#include "app/cli/CliSession.h"
#include "store/StoreDatabase.h"

#include <memory>

namespace tessival::cli {

// The database beside the settings file of the session's home. A damaged one is kept aside
// and a fresh one started, with a warning on stderr; null (after a warning) when none can be
// had, and the command goes on without it. A command that only reads gets it opened to read
// (null when there is none), and nothing is created or changed.
std::unique_ptr<StoreDatabase> OpenSessionStore(CliSession& session);
// The same, opened for writing whatever the command.
std::unique_ptr<StoreDatabase> OpenSessionStoreToWrite(CliSession& session);

} // namespace tessival::cli
