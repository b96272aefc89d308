#include "history/HistorySnapshot.h"

#include "history/CheckHistory.h"
#include "store/OpenStore.h"

namespace tessival {

HistorySnapshot HistorySnapshot::Read(const std::filesystem::path& home, std::string& note)
{
    std::error_code error;
    if (!std::filesystem::exists(home / kStoreFileName, error))
        return {};
    return Read(std::shared_ptr<StoreDatabase>(OpenStore(home, note)));
}

HistorySnapshot HistorySnapshot::Read(std::shared_ptr<StoreDatabase> store)
{
    HistorySnapshot snapshot;
    if (!store || !CreateHistoryTables(*store))
        return snapshot;
    snapshot.summaries_ = ReadAllHistorySummaries(*store);
    snapshot.store_ = std::move(store);
    return snapshot;
}

const HistorySummary* HistorySnapshot::Find(const ProxyServer& entry) const
{
    if (summaries_.empty())
        return nullptr;
    const auto found = summaries_.find(store_->EntryKey(entry));
    return found == summaries_.end() ? nullptr : &found->second;
}

} // namespace tessival
