#pragma once

#include "app/cli/CliSession.h"
#include "app/cli/ProxyTable.h"
#include "history/HistorySnapshot.h"

namespace tessival::cli {

// Every entry's history summary from the database beside the settings file (when there is
// one; `list` and `export` never create it).
HistorySnapshot ReadListHistory(CliSession& session);

// Success Rate, Median Time, Last Working (UTC) and Consecutive Failures, appended to `columns`.
void AddHistoryColumns(ExtraColumns& columns, const HistorySnapshot& history);

} // namespace tessival::cli
