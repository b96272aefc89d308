#pragma once

#include "app/cli/CliSession.h"
#include "app/cli/ProxyTable.h"
#include "store/EntryFacts.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace tessival::cli {

// What the checks learnt of the entries, from the database beside the settings file (when
// there is one; `list` never creates it).
struct ListFacts {
    std::unique_ptr<StoreDatabase> store;
    std::unordered_map<std::string, EntryFacts> facts;

    bool empty() const { return facts.empty(); }
};
ListFacts ReadListFacts(CliSession& session);

// Reason, Anonymity, Exit Address, Country and Last Checked (UTC).
ExtraColumns FactColumns(const ListFacts& facts);

} // namespace tessival::cli
