#pragma once

#include "app/cli/CliSession.h"

namespace tessival::cli {

int RunImport(CliSession& session, Arguments arguments);
int RunList(CliSession& session, Arguments arguments);
int RunLoad(CliSession& session, Arguments arguments);
int RunAppend(CliSession& session, Arguments arguments);
int RunSave(CliSession& session, Arguments arguments);

} // namespace tessival::cli
