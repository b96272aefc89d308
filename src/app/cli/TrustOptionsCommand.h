#pragma once

#include "app/cli/CliSession.h"

#include <string>
#include <string_view>
#include <vector>

namespace tessival::cli {

// The options kept in the database beside the settings file: check.end-to-end (on|off),
// check.judge-url (URL, or "" for none), check.country-database (a .mmdb file, or "" for
// Debian's geoip-database).
bool IsTrustOption(std::string_view name);
// Sets one of them; a failure line on stderr and kExitFailure when the value is refused.
int SetTrustOptionCommand(CliSession& session, std::string_view name, std::string_view value);
// Each of them as name, value and meaning.
std::vector<std::vector<std::string>> TrustOptionRows(CliSession& session);
// Gives them (or the one named) their defaults.
int ResetTrustOptions(CliSession& session, std::string_view name);

} // namespace tessival::cli
