#pragma once

namespace tessival::cli {

class CommandSet;

// serve [--listen ADDRESS:PORT] [--filter F] [--type T,...] [--pick RULE] [--user U --password P]
// [--max-failures N] [--max-connections N]: the list as one rotating proxy until Ctrl-C.
void DefineServeCommand(CommandSet& commands);

} // namespace tessival::cli
