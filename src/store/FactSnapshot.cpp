/*
 * Builds a fact snapshot by reading every entry's facts once, either from a given store or from
 * one opened beside a home folder.
 */
#include "store/FactSnapshot.h"

#include "store/OpenStore.h"

namespace tessival {

FactSnapshot FactSnapshot::Read(const std::filesystem::path& home, std::string& note,
                                StoreWait wait)
{
    return Read(OpenExistingStore(home, note, std::move(wait)));
}

FactSnapshot FactSnapshot::Read(std::shared_ptr<StoreDatabase> store)
{
    // No store gives an empty snapshot, whose Find returns null.
    if (!store)
        return {};
    auto facts = ReadAllEntryFacts(*store);
    return FactSnapshot(std::move(store), std::move(facts));
}

} // namespace tessival
