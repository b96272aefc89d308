#pragma once

#include "store/StoreDatabase.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tessival {

// The database of the data folder `home` with every table of ours in place (see
// StoreDatabase::Open for a database that cannot be read). Nothing when none can be had;
// `note` says why, or that a damaged one was kept aside.
std::unique_ptr<StoreDatabase> OpenStore(const std::filesystem::path& home, std::string& note);

// The same, only when a database is there already: reading never creates one.
std::shared_ptr<StoreDatabase> OpenExistingStore(const std::filesystem::path& home,
                                                 std::string& note);

} // namespace tessival
