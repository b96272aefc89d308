#pragma once

#include "app/cli/CommandSet.h"

namespace tessival::cli {

// browser-proxy [show|set|remove].
void DefineBrowserProxyCommands(CommandSet& commands);

} // namespace tessival::cli
