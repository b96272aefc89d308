#pragma once

#include "app/cli/CommandSet.h"

namespace tessival::cli {

// web add|edit|delete|list.
void DefineWebCommands(CommandSet& commands);

} // namespace tessival::cli
