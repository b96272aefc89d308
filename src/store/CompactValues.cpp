/*
 * Creates the reasons and entry_ids tables and does the compact encoding they support. EntryIds
 * and ReasonNumbers each reuse two prepared statements: they try a lookup first, insert only when
 * it finds no row, and take the new number from the connection's last inserted rowid. The Bind
 * functions choose a number or the plain text for each value. The matching column readers decide
 * by the stored column type, so rows written either way read back as text.
 */
#include "store/CompactValues.h"

#include "core/Ipv4.h"

#include <sqlite3.h>

namespace tessival {

bool CreateSharedTables(StoreDatabase& store)
{
    return store.Exec("CREATE TABLE IF NOT EXISTS reasons (id INTEGER PRIMARY KEY, "
                      "text TEXT NOT NULL UNIQUE)") &&
           store.Exec("CREATE TABLE IF NOT EXISTS entry_ids (id INTEGER PRIMARY KEY, "
                      "key INTEGER NOT NULL UNIQUE)");
}

EntryIds::EntryIds(sqlite3* db)
    : find_(db, "SELECT id FROM entry_ids WHERE key = ?1")
    , add_(db, "INSERT INTO entry_ids (key) VALUES (?1)")
{
}

std::int64_t EntryIds::Find(std::int64_t keyNumber)
{
    // The statement is reused across calls, so it must be reset before its parameter is rebound
    // and stepped again.
    sqlite3_reset(find_.Get());
    return find_.Bind(1, keyNumber).Step() == SQLITE_ROW ? find_.Int(0) : 0;
}

std::int64_t EntryIds::Make(std::int64_t keyNumber)
{
    // An existing id wins, so calling Make twice for one key gives the same id.
    if (const std::int64_t id = Find(keyNumber))
        return id;
    sqlite3_reset(add_.Get());
    if (add_.Bind(1, keyNumber).Step() != SQLITE_DONE)
        return 0;
    // Asks the connection that owns the insert statement, which is the `db` given to the
    // constructor.
    return sqlite3_last_insert_rowid(sqlite3_db_handle(add_.Get()));
}

ReasonNumbers::ReasonNumbers(sqlite3* db)
    : find_(db, "SELECT id FROM reasons WHERE text = ?1")
    , add_(db, "INSERT INTO reasons (text) VALUES (?1)")
{
}

std::optional<std::int64_t> ReasonNumbers::Number(const std::string& reason)
{
    // No reason maps to 0 without touching the database; callers store 0 as NULL.
    if (reason.empty())
        return 0;
    // Each text is cached after its first lookup or insert, so a reason repeated in one batch
    // costs one query.
    if (const auto found = known_.find(reason); found != known_.end())
        return found->second;
    sqlite3_reset(find_.Get());
    std::int64_t number = 0;
    if (find_.Bind(1, reason).Step() == SQLITE_ROW) {
        number = find_.Int(0);
    } else {
        sqlite3_reset(add_.Get());
        if (add_.Bind(1, reason).Step() != SQLITE_DONE)
            return std::nullopt;
        number = sqlite3_last_insert_rowid(sqlite3_db_handle(add_.Get()));
    }
    known_.emplace(reason, number);
    return number;
}

std::unordered_map<std::int64_t, std::string> ReadReasons(sqlite3* db)
{
    std::unordered_map<std::int64_t, std::string> reasons;
    Statement read(db, "SELECT id, text FROM reasons");
    // Stops at the first step that is not a row; a statement that was not prepared gives an empty
    // map.
    while (read.Valid() && read.Step() == SQLITE_ROW)
        reasons.emplace(read.Int(0), read.Text(1));
    return reasons;
}

std::string ReasonOfColumn(const Statement& read, int column,
                           const std::unordered_map<std::int64_t, std::string>& reasons)
{
    // Only an integer is taken as a reason number; a number with no row in `reasons` reads as
    // empty.
    if (sqlite3_column_type(read.Get(), column) != SQLITE_INTEGER)
        return read.Text(column);
    const auto found = reasons.find(read.Int(column));
    return found == reasons.end() ? std::string() : found->second;
}

void BindWord(Statement& write, int index, std::string_view text, Words words)
{
    std::int64_t place = 0;
    for (const std::string_view word : words) {
        if (word == text) {
            // Place 0 becomes NULL, so with kLevelWords "" is NULL, "anonymous" is 2 and "elite"
            // is 3; a word not in the list is stored as its text.
            if (place == 0)
                sqlite3_bind_null(write.Get(), index);
            else
                write.Bind(index, place);
            return;
        }
        ++place;
    }
    write.Bind(index, text);
}

std::string WordOfColumn(const Statement& read, int column, Words words)
{
    switch (sqlite3_column_type(read.Get(), column)) {
    case SQLITE_NULL:
        // NULL reads back as the first word, the inverse of BindWord's place 0.
        return std::string(words.front());
    case SQLITE_INTEGER: {
        const std::int64_t place = read.Int(column);
        // A place outside the list, such as a number written with another list, reads as empty.
        return place >= 0 && static_cast<std::size_t>(place) < words.size()
                   ? std::string(words[static_cast<std::size_t>(place)])
                   : std::string();
    }
    default:
        return read.Text(column);
    }
}

void BindAddress(Statement& write, int index, const std::string& address)
{
    if (address.empty()) {
        sqlite3_bind_null(write.Get(), index);
        return;
    }
    // Only where the number gives back the very same text.
    const std::optional<std::uint32_t> number = ParseIpv4(address);
    if (number && FormatIpv4(*number) == address) {
        // Widened to 64 bits so every 32-bit address binds as a nonnegative integer.
        write.Bind(index, std::int64_t{*number});
    } else {
        write.Bind(index, address);
    }
}

std::string AddressOfColumn(const Statement& read, int column)
{
    switch (sqlite3_column_type(read.Get(), column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        // The integer is narrowed back to the 32 bits BindAddress stored.
        return FormatIpv4(static_cast<std::uint32_t>(read.Int(column)));
    default:
        return read.Text(column);
    }
}

} // namespace tessival
