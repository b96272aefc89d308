#include "store/EntryFacts.h"

#include <ctime>
#include <sqlite3.h>

namespace tessival {

namespace {

bool HasTargetColumn(StoreDatabase& store)
{
    return store.Read([](sqlite3* db) {
        Statement columns(db, "SELECT 1 FROM pragma_table_info('entry_facts') "
                              "WHERE name = 'target'");
        return columns.Valid() && columns.Step() == SQLITE_ROW;
    });
}

} // namespace

bool CreateEntryFactsTable(StoreDatabase& store)
{
    if (!store.Exec("CREATE TABLE IF NOT EXISTS entry_facts ("
                    "entry_key TEXT PRIMARY KEY, reason TEXT NOT NULL, level TEXT NOT NULL, "
                    "exit_address TEXT NOT NULL, country TEXT NOT NULL, "
                    "last_checked INTEGER NOT NULL, target TEXT NOT NULL DEFAULT '')"))
        return false;
    // A database made before the target was checked gets the column.
    return HasTargetColumn(store) ||
           store.Exec("ALTER TABLE entry_facts ADD COLUMN target TEXT NOT NULL DEFAULT ''");
}

bool WriteEntryFacts(StoreDatabase& store,
                     std::span<const std::pair<ProxyServer, EntryFacts>> batch)
{
    if (batch.empty())
        return true;
    return store.InTransaction([&](sqlite3* db) { return WriteEntryFactsIn(store, db, batch); });
}

bool WriteEntryFactsIn(StoreDatabase& store, sqlite3* db,
                       std::span<const std::pair<ProxyServer, EntryFacts>> batch)
{
    Statement write(db, "INSERT OR REPLACE INTO entry_facts (entry_key, reason, level, "
                        "exit_address, country, last_checked, target) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!write.Valid())
        return false;
    for (const auto& [entry, facts] : batch) {
        sqlite3_reset(write.Get());
        write.Bind(1, store.EntryKey(entry))
            .Bind(2, facts.reason)
            .Bind(3, facts.level)
            .Bind(4, facts.exitAddress)
            .Bind(5, facts.country)
            .Bind(6, facts.lastChecked)
            .Bind(7, facts.target);
        if (write.Step() != SQLITE_DONE)
            return false;
    }
    return true;
}

std::unordered_map<std::string, EntryFacts> ReadAllEntryFacts(StoreDatabase& store)
{
    return store.Read([](sqlite3* db) {
        std::unordered_map<std::string, EntryFacts> all;
        Statement read(db, "SELECT entry_key, reason, level, exit_address, country, last_checked, "
                           "target FROM entry_facts");
        while (read.Valid() && read.Step() == SQLITE_ROW) {
            all[read.Text(0)] = EntryFacts{read.Text(1), read.Text(2), read.Text(3),
                                           read.Text(4), read.Int(5),  read.Text(6)};
        }
        return all;
    });
}

std::string LastCheckedText(std::int64_t seconds)
{
    if (seconds <= 0)
        return {};
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

} // namespace tessival
