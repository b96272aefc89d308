#include "store/FactSnapshot.h"

#include "store/OpenStore.h"

namespace tessival {

FactSnapshot FactSnapshot::Read(const std::filesystem::path& home, std::string& note)
{
    std::error_code error;
    if (!std::filesystem::exists(home / kStoreFileName, error))
        return {};
    return Read(std::shared_ptr<StoreDatabase>(OpenStore(home, note)));
}

FactSnapshot FactSnapshot::Read(std::shared_ptr<StoreDatabase> store)
{
    FactSnapshot snapshot;
    if (!store)
        return snapshot;
    snapshot.facts_ = ReadAllEntryFacts(*store);
    snapshot.store_ = std::move(store);
    return snapshot;
}

const EntryFacts* FactSnapshot::Find(const ProxyServer& entry) const
{
    if (facts_.empty())
        return nullptr;
    const auto found = facts_.find(store_->EntryKey(entry));
    return found == facts_.end() ? nullptr : &found->second;
}

} // namespace tessival
