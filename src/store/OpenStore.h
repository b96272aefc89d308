#pragma once

#include "store/StoreDatabase.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tessival {

// The database of the data folder `home` with every table of ours in place (see
// StoreDatabase::Open for a database that cannot be read, and for `wait`). Nothing when none
// can be had; `note` says why, or that a damaged one was kept aside.
std::unique_ptr<StoreDatabase> OpenStore(const std::filesystem::path& home, std::string& note,
                                         StoreWait wait = {});

// The database of `home` opened for reading only, when there is one: reading never creates,
// migrates or changes it (see StoreDatabase::OpenToRead).
std::shared_ptr<StoreDatabase> OpenExistingStore(const std::filesystem::path& home,
                                                 std::string& note, StoreWait wait = {});

// True when another process holds the database of `home` so that this one could not read it
// now (or, with `writing`, not begin writing it) without waiting. Creates nothing.
bool StoreInUse(const std::filesystem::path& home, bool writing);

} // namespace tessival
