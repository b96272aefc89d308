#pragma once

#include "app/cli/CommandSet.h"

namespace tessival::cli {

// import, list, export, remove, clear, load, append, save.
void DefineListCommands(CommandSet& commands);

} // namespace tessival::cli
