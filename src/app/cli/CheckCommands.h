/*
 * Declares DefineCheckCommand, which adds the check command.
 */
#pragma once

#include "app/cli/CommandSet.h"

namespace tessival::cli {

void DefineCheckCommand(CommandSet& commands);

} // namespace tessival::cli
