#pragma once

#include "app/cli/CommandSet.h"

namespace tessival::cli {

// resources list|add|edit|delete|use|test: the check resources of the options dialog.
void DefineResourceCommands(CommandSet& commands);

} // namespace tessival::cli
