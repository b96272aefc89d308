#pragma once

#include "app/cli/CommandSet.h"

namespace tessival::cli {

// "refresh": download the enabled sources, then check what is new or due.
void DefineRefreshCommand(CommandSet& commands);

} // namespace tessival::cli
