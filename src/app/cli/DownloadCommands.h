/*
 * Declares how the "download" command is registered with a command set.
 */
#pragma once

#include "app/cli/CommandSet.h"

namespace tessival::cli {

void DefineDownloadCommand(CommandSet& commands);

} // namespace tessival::cli
