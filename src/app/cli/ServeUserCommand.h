#pragma once

namespace tessival::cli {

class CommandSet;

// serve-user add USER [--file FILE] [--requests-per-minute N] [--connections N]
// [--bytes-per-month N] [--types T,...]: a users-file line with the password (read from the
// first line of standard input) hashed.
void DefineServeUserCommand(CommandSet& commands);

} // namespace tessival::cli
