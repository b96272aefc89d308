#pragma once

#include "app/cli/CliSession.h"
#include "app/cli/ProxyTable.h"
#include "store/FactSnapshot.h"
#include "store/TypeMarks.h"

namespace tessival::cli {

// What the checks learnt of the entries, from the database beside the settings file (when
// there is one; `list` and `export` never create it).
FactSnapshot ReadListFacts(CliSession& session);

// The entries marked "type unknown" in that database.
TypeMarkSnapshot ReadListTypeMarks(CliSession& session);

// Reason, Anonymity, Exit Address, Country and Last Checked (UTC). With `marks`, the reason of
// an entry whose type is not known yet begins "type unknown".
ExtraColumns FactColumns(const FactSnapshot& facts, const TypeMarkSnapshot* marks = nullptr);

} // namespace tessival::cli
