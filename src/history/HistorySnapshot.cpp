#include "history/HistorySnapshot.h"

#include "history/CheckHistory.h"
#include "store/OpenStore.h"

namespace tessival {

HistorySnapshot HistorySnapshot::Read(const std::filesystem::path& home, std::string& note,
                                      StoreWait wait)
{
    return Read(OpenExistingStore(home, note, std::move(wait)));
}

HistorySnapshot HistorySnapshot::Read(std::shared_ptr<StoreDatabase> store)
{
    // A database opened to read has the tables or reads as empty.
    if (!store || (!store->ReadOnly() && !CreateHistoryTables(*store)))
        return {};
    auto summaries = ReadAllHistorySummaries(*store);
    return HistorySnapshot(std::move(store), std::move(summaries));
}

} // namespace tessival
