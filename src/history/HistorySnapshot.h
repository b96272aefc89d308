#pragma once

#include "history/HistorySummary.h"
#include "store/EntrySnapshot.h"
#include "store/StoreWait.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tessival {

// Every entry's history summary as the database held it when read; Find gives null for an
// entry never checked (or whose history was cleared).
class HistorySnapshot final : public EntrySnapshot<HistorySummary> {
public:
    HistorySnapshot() = default;

    // The summaries beside the settings file of `home`; a folder without a database reads as
    // empty and gets none. `note` says why a database there could not be read.
    static HistorySnapshot Read(const std::filesystem::path& home, std::string& note,
                                StoreWait wait = {});
    // Null reads as empty.
    static HistorySnapshot Read(std::shared_ptr<StoreDatabase> store);

private:
    using EntrySnapshot::EntrySnapshot;
};

} // namespace tessival
