#include "store/TypeMarks.h"

#include "store/OpenStore.h"
#include "store/TrustOptions.h"

#include <sqlite3.h>

namespace tessival {

namespace {

bool WriteKeys(StoreDatabase& store, std::span<const ProxyServer> entries, const char* sql)
{
    if (entries.empty())
        return true;
    return store.InTransaction([&](sqlite3* db) {
        Statement write(db, sql);
        if (!write.Valid())
            return false;
        for (const ProxyServer& entry : entries) {
            sqlite3_reset(write.Get());
            if (write.Bind(1, store.EntryKey(entry)).Step() != SQLITE_DONE)
                return false;
        }
        return true;
    });
}

} // namespace

bool CreateTypeMarksTable(StoreDatabase& store)
{
    return store.Exec("CREATE TABLE IF NOT EXISTS type_unknown (entry_key TEXT PRIMARY KEY)");
}

bool MarkTypeUnknown(StoreDatabase& store, std::span<const ProxyServer> entries)
{
    return WriteKeys(store, entries, "INSERT OR IGNORE INTO type_unknown (entry_key) VALUES (?1)");
}

bool ForgetTypeUnknown(StoreDatabase& store, std::span<const ProxyServer> entries)
{
    return WriteKeys(store, entries, "DELETE FROM type_unknown WHERE entry_key = ?1");
}

TypeMarkSnapshot TypeMarkSnapshot::Read(const std::filesystem::path& home, std::string& note,
                                        StoreWait wait)
{
    return Read(OpenExistingStore(home, note, std::move(wait)));
}

TypeMarkSnapshot TypeMarkSnapshot::Read(std::shared_ptr<StoreDatabase> store)
{
    if (!store)
        return {};
    auto keys = store->Read([](sqlite3* db) {
        std::unordered_map<std::string, bool> all;
        Statement read(db, "SELECT entry_key FROM type_unknown");
        while (read.Valid() && read.Step() == SQLITE_ROW)
            all.emplace(read.Text(0), true);
        return all;
    });
    return TypeMarkSnapshot(std::move(store), std::move(keys));
}

bool MarkUnknownTypes(const std::filesystem::path& home, std::span<const ProxyServer> entries,
                      std::string& note, StoreWait wait)
{
    if (entries.empty())
        return true;
    // With the option at its default (on), a folder without a database gets one for the marks.
    const auto store = OpenStore(home, note, std::move(wait));
    if (!store)
        return false;
    if (!LoadTrustOptions(*store).detectType)
        return true;
    if (MarkTypeUnknown(*store, entries))
        return true;
    note = "the entries without a type could not be marked in " + store->Path().string();
    return false;
}

} // namespace tessival
