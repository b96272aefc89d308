#pragma once

#include "store/EntryFacts.h"
#include "store/EntrySnapshot.h"
#include "store/StoreWait.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tessival {

// The facts of every entry as the database held them when read.
class FactSnapshot final : public EntrySnapshot<EntryFacts> {
public:
    FactSnapshot() = default;

    // The facts beside the settings file of `home`. A folder without a database reads as
    // empty and gets none; `note` says why a database there could not be read.
    static FactSnapshot Read(const std::filesystem::path& home, std::string& note,
                             StoreWait wait = {});
    // The facts `store` holds now; null reads as empty.
    static FactSnapshot Read(std::shared_ptr<StoreDatabase> store);

private:
    using EntrySnapshot::EntrySnapshot;
};

} // namespace tessival
