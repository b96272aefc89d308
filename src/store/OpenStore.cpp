#include "store/OpenStore.h"

#include "store/EntryFacts.h"
#include "store/TrustOptions.h"

namespace tessival {

std::unique_ptr<StoreDatabase> OpenStore(const std::filesystem::path& home, std::string& note)
{
    auto store = StoreDatabase::Open(home / kStoreFileName, note);
    // Each kind of data creates its own table; a new kind adds its line here.
    if (store && !(CreateOptionsTable(*store) && CreateEntryFactsTable(*store))) {
        note = "the database " + store->Path().string() + " cannot be written";
        return nullptr;
    }
    return store;
}

std::shared_ptr<StoreDatabase> OpenExistingStore(const std::filesystem::path& home,
                                                 std::string& note)
{
    std::error_code error;
    if (!std::filesystem::exists(home / kStoreFileName, error))
        return nullptr;
    return OpenStore(home, note);
}

} // namespace tessival
