/*
 * Keeps each entry's facts in entry_facts, one row per entry id from entry_ids, with reason,
 * level, address and outcome stored through the compact encodings. Creating the table also moves
 * an older table keyed by the hash text into the new layout within one transaction. Writes use one
 * upsert statement per batch together with ReasonNumbers and EntryIds helpers. Reading accepts
 * either layout and keys the result by the key text rebuilt from the key number.
 */
#include "store/EntryFacts.h"

#include "store/CompactValues.h"

#include <ctime>
#include <sqlite3.h>

namespace tessival {

namespace {

// Facts by the entry's id: a row of numbers for most entries (see CompactValues.h).
constexpr const char* kFactsTable =
    "CREATE TABLE IF NOT EXISTS entry_facts (id INTEGER PRIMARY KEY, reason, level, "
    "exit_address, country, last_checked INTEGER NOT NULL, target)";

bool HasColumn(sqlite3* db, std::string_view table, std::string_view column)
{
    Statement columns(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    return columns.Bind(1, table).Bind(2, column).Step() == SQLITE_ROW;
}

// An older database keyed its facts by the whole hash as text, and its oldest lacked the
// target; each row reads as it always did.
std::unordered_map<std::string, EntryFacts> ReadTextKeyedFacts(sqlite3* db, const char* table)
{
    std::unordered_map<std::string, EntryFacts> all;
    // The oldest tables have no target column, so a literal empty string takes its place in the
    // select.
    const std::string target = HasColumn(db, table, "target") ? "target" : "''";
    Statement read(db, "SELECT entry_key, reason, level, exit_address, country, last_checked, " +
                           target + " FROM " + table);
    while (read.Valid() && read.Step() == SQLITE_ROW) {
        // Rows whose key does not parse to a number are skipped; the rest are keyed by KeyText of
        // the number, so both layouts give the same map keys.
        if (const auto id = StoreDatabase::KeyNumberOf(read.Text(0)))
            all[StoreDatabase::KeyText(*id)] = EntryFacts{read.Text(1), read.Text(2), read.Text(3),
                                                          read.Text(4), read.Int(5),  read.Text(6)};
    }
    return all;
}

bool WriteFactRow(Statement& write, ReasonNumbers& reasons, std::int64_t id,
                  const EntryFacts& facts)
{
    // The reason number is looked up first, because it may insert a reasons row; if that fails,
    // the fact statement is left unbound.
    const std::optional<std::int64_t> reason = reasons.Number(facts.reason);
    if (!reason)
        return false;
    sqlite3_reset(write.Get());
    write.Bind(1, id);
    // No reason, like an empty country, is stored as NULL rather than as 0 or an empty text.
    if (*reason == 0)
        sqlite3_bind_null(write.Get(), 2);
    else
        write.Bind(2, *reason);
    BindWord(write, 3, facts.level, kLevelWords);
    BindAddress(write, 4, facts.exitAddress);
    if (facts.country.empty())
        sqlite3_bind_null(write.Get(), 5);
    else
        write.Bind(5, facts.country);
    write.Bind(6, facts.lastChecked);
    BindWord(write, 7, facts.target, kTargetWords);
    return write.Step() == SQLITE_DONE;
}

// An upsert changes the row in place where REPLACE would delete it and insert it again.
constexpr const char* kWriteFact =
    "INSERT INTO entry_facts (id, reason, level, exit_address, country, last_checked, target) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (id) DO UPDATE SET reason = ?2, level = ?3, "
    "exit_address = ?4, country = ?5, last_checked = ?6, target = ?7";

} // namespace

bool CreateEntryFactsTable(StoreDatabase& store)
{
    // CREATE TABLE IF NOT EXISTS leaves an older entry_facts in place, so its layout is checked
    // next.
    if (!CreateSharedTables(store) || !store.Exec(kFactsTable))
        return false;
    // Only the older layout has entry_key; a new table, or one already moved, needs nothing more.
    if (!store.Read([](sqlite3* db) { return HasColumn(db, "entry_facts", "entry_key"); }))
        return true;
    // An older table moves into the compact one, in one transaction.
    return store.InTransaction([](sqlite3* db) {
        // Renaming first frees the name, so the compact table can be created beside the old rows
        // before they are copied.
        if (sqlite3_exec(db, "ALTER TABLE entry_facts RENAME TO entry_facts_by_text", nullptr,
                         nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, kFactsTable, nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        Statement write(db, kWriteFact);
        ReasonNumbers reasons(db);
        EntryIds ids(db);
        if (!write.Valid() || !reasons.Valid() || !ids.Valid())
            return false;
        // Each old row gets an id and a compact row; any failure returns false before the drop, so
        // the old table stays until every row has moved.
        for (const auto& [key, facts] : ReadTextKeyedFacts(db, "entry_facts_by_text")) {
            const std::int64_t id = ids.Make(*StoreDatabase::KeyNumberOf(key));
            if (id == 0 || !WriteFactRow(write, reasons, id, facts))
                return false;
        }
        return sqlite3_exec(db, "DROP TABLE entry_facts_by_text", nullptr, nullptr, nullptr) ==
               SQLITE_OK;
    });
}

bool WriteEntryFacts(StoreDatabase& store,
                     std::span<const std::pair<ProxyServer, EntryFacts>> batch)
{
    // An empty batch opens no transaction.
    if (batch.empty())
        return true;
    return store.InTransaction([&](sqlite3* db) { return WriteEntryFactsIn(store, db, batch); });
}

bool WriteEntryFactsIn(StoreDatabase& store, sqlite3* db,
                       std::span<const std::pair<ProxyServer, EntryFacts>> batch)
{
    // The statements and the reasons cache last for this one call only, so any number cached here
    // was found or inserted in the caller's transaction.
    Statement write(db, kWriteFact);
    ReasonNumbers reasons(db);
    EntryIds ids(db);
    if (!write.Valid() || !reasons.Valid() || !ids.Valid())
        return false;
    for (const auto& [entry, facts] : batch) {
        // Make gives the existing id for a known entry, so writing an entry again updates its row
        // through the upsert.
        const std::int64_t id = ids.Make(store.KeyNumber(entry));
        if (id == 0 || !WriteFactRow(write, reasons, id, facts))
            return false;
    }
    return true;
}

std::unordered_map<std::string, EntryFacts> ReadAllEntryFacts(StoreDatabase& store)
{
    return store.Read([](sqlite3* db) {
        // A table still in the older layout, as before migration has run, is read by its text
        // keys.
        if (HasColumn(db, "entry_facts", "entry_key"))
            return ReadTextKeyedFacts(db, "entry_facts");
        std::unordered_map<std::string, EntryFacts> all;
        // Without an id column there is no compact facts table, and the result is empty.
        if (!HasColumn(db, "entry_facts", "id"))
            return all;
        const auto reasons = ReadReasons(db);
        // The join keeps only facts whose id has a key in entry_ids.
        Statement read(db, "SELECT e.key, f.reason, f.level, f.exit_address, f.country, "
                           "f.last_checked, f.target FROM entry_facts f JOIN entry_ids e ON "
                           "e.id = f.id");
        while (read.Valid() && read.Step() == SQLITE_ROW) {
            all.emplace(StoreDatabase::KeyText(read.Int(0)),
                        EntryFacts{ReasonOfColumn(read, 1, reasons),
                                   WordOfColumn(read, 2, kLevelWords), AddressOfColumn(read, 3),
                                   read.Text(4), read.Int(5), WordOfColumn(read, 6, kTargetWords)});
        }
        return all;
    });
}

std::string LastCheckedText(std::int64_t seconds)
{
    // Zero or a negative time means never checked.
    if (seconds <= 0)
        return {};
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // gmtime_r fills `parts` as UTC and does not share the static result of gmtime.
    gmtime_r(&time, &parts);
    char text[32];
    // The format yields 19 characters, which fit the 32-byte buffer with its terminator.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

} // namespace tessival
