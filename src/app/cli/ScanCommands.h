#pragma once

#include "app/cli/CommandSet.h"

namespace tessival::cli {

void DefineScanCommand(CommandSet& commands);

} // namespace tessival::cli
