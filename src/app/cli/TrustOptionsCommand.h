#pragma once

#include "app/cli/CliSession.h"

#include <string_view>

namespace tessival::cli {

// The options kept in the database beside the settings file: check.end-to-end (on|off),
// check.judge-url (URL, or "" for none), check.country-database (a .mmdb file, or "" for
// Debian's geoip-database).
bool IsTrustOption(std::string_view name);
// Sets one of them; a failure line on stderr and kExitFailure when the value is refused.
int SetTrustOptionCommand(CliSession& session, std::string_view name, std::string_view value);
// "name = value" for each of them.
int ShowTrustOptions(CliSession& session);

// options set NAME VALUE | options show: until the command line's own options command holds
// every option, it serves these.
int RunOptionsCommand(CliSession& session, Arguments arguments);

} // namespace tessival::cli
