#pragma once

#include "app/cli/CliSession.h"
#include "app/cli/ProxyTable.h"
#include "store/FactSnapshot.h"

namespace tessival::cli {

// What the checks learnt of the entries, from the database beside the settings file (when
// there is one; `list` and `export` never create it).
FactSnapshot ReadListFacts(CliSession& session);

// Reason, Anonymity, Exit Address, Country and Last Checked (UTC).
ExtraColumns FactColumns(const FactSnapshot& facts);

} // namespace tessival::cli
