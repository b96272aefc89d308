#pragma once

#include "app/cli/CommandSet.h"

namespace tessival::cli {

// `history ENTRY [--clear]`: an entry's kept checks, or forgetting them.
void DefineHistoryCommand(CommandSet& commands);

} // namespace tessival::cli
