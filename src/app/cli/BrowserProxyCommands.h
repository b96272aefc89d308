#pragma once

#include "app/cli/CommandSet.h"

namespace tessival::cli {

// browser-proxy [show|set|remove|restore].
void DefineBrowserProxyCommands(CommandSet& commands);

// At every start but restore's own: gives back a lease whose holder ended without it, saying so
// on `err`.
void GiveBackAbandonedDesktopProxy(const CommandSet::Chosen& chosen, std::ostream& err);

} // namespace tessival::cli
