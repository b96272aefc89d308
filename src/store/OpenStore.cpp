#include "store/OpenStore.h"

#include "store/EntryFacts.h"
#include "store/SourceHealth.h"
#include "store/TrustOptions.h"
#include "store/TypeMarks.h"

#include <sqlite3.h>

namespace tessival {

std::unique_ptr<StoreDatabase> OpenStore(const std::filesystem::path& home, std::string& note,
                                         StoreWait wait)
{
    auto store = StoreDatabase::Open(home / kStoreFileName, note, std::move(wait));
    // Each kind of data creates its own table; a new kind adds its line here.
    if (store && !(CreateOptionsTable(*store) && CreateEntryFactsTable(*store) &&
                   CreateSourceHealthTable(*store) && CreateTypeMarksTable(*store))) {
        note = "the database " + store->Path().string() + " cannot be written";
        return nullptr;
    }
    return store;
}

std::shared_ptr<StoreDatabase> OpenExistingStore(const std::filesystem::path& home,
                                                 std::string& note, StoreWait wait)
{
    return StoreDatabase::OpenToRead(home / kStoreFileName, note, std::move(wait));
}

bool StoreInUse(const std::filesystem::path& home, bool writing)
{
    const std::filesystem::path path = home / kStoreFileName;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false; // no database, or one Open will report on
    }
    // The schema read takes the same shared lock any read does; BEGIN IMMEDIATE the write lock.
    const char* probe = writing ? "BEGIN IMMEDIATE; ROLLBACK"
                                : "BEGIN; SELECT count(*) FROM sqlite_master; ROLLBACK";
    const int status = sqlite3_exec(db, probe, nullptr, nullptr, nullptr);
    const int code = sqlite3_extended_errcode(db) & 0xFF;
    sqlite3_close(db);
    return status != SQLITE_OK && (code == SQLITE_BUSY || code == SQLITE_LOCKED);
}

} // namespace tessival
