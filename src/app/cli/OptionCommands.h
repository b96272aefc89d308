#pragma once

#include "app/cli/CommandSet.h"

namespace tessival::cli {

// options [set NAME VALUE | reset [NAME]].
void DefineOptionCommands(CommandSet& commands);

} // namespace tessival::cli
