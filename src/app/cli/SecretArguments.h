#pragma once

namespace tessival::cli {

// Blanks the value of every --password and --admin-token in the process's own arguments once they
// are parsed, so that other users' `ps` and /proc/PID/cmdline no longer show it.
void HideSecretArguments(int argc, char** argv);

// Blanks the password of every TYPE://USER:PASSWORD@ADDRESS argument (as `history` names an
// entry) in the same way.
void HideEntryPasswords(int argc, char** argv);

} // namespace tessival::cli
