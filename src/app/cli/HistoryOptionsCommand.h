#pragma once

#include "app/cli/CliSession.h"

#include <string>
#include <string_view>
#include <vector>

namespace tessival::cli {

// The history, retry and eviction options kept in the database beside the settings file.
// Sets one; a failure line on stderr and kExitFailure when the value is refused.
int SetHistoryOptionCommand(CliSession& session, std::string_view name, std::string_view value);
// Each of them as name, value and meaning.
std::vector<std::vector<std::string>> HistoryOptionRows(CliSession& session);
// Gives them (or the one named) their defaults.
int ResetHistoryOptions(CliSession& session, std::string_view name);

} // namespace tessival::cli
