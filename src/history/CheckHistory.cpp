#include "history/CheckHistory.h"

#include <cmath>
#include <sqlite3.h>
#include <unordered_set>

namespace tessival {

namespace {

// Small rows keep 100,000 entries' worth of checks compact: the entry as a number, the time in
// milliseconds, and the primary key as the table itself (no rowid, no second index).
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS history_entries (id INTEGER PRIMARY KEY, "
    "entry_key TEXT NOT NULL UNIQUE)",
    "CREATE TABLE IF NOT EXISTS check_history (entry_id INTEGER NOT NULL, seq INTEGER NOT NULL, "
    "checked_at INTEGER NOT NULL, status INTEGER NOT NULL, time_ms INTEGER NOT NULL, "
    "reason TEXT NOT NULL, level TEXT NOT NULL, exit_address TEXT NOT NULL, "
    "attempt INTEGER NOT NULL, PRIMARY KEY (entry_id, seq)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS history_summary (entry_id INTEGER PRIMARY KEY, "
    "checks INTEGER NOT NULL, successes INTEGER NOT NULL, median_ms INTEGER NOT NULL, "
    "last_working INTEGER NOT NULL, last_checked INTEGER NOT NULL, "
    "consecutive_failures INTEGER NOT NULL, recent_rate REAL NOT NULL)",
};

std::int64_t Milliseconds(double seconds)
{
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

constexpr const char* kCheckColumns =
    "SELECT checked_at, status, time_ms, reason, level, exit_address, attempt FROM check_history "
    "WHERE entry_id = ?1 ORDER BY seq ";

// A row of kCheckColumns.
HistoryCheck CheckOfRow(const Statement& read)
{
    HistoryCheck check;
    check.checkedAt = read.Int(0);
    check.status = static_cast<ProxyStatus>(read.Int(1));
    check.seconds = static_cast<double>(read.Int(2)) / 1000.0;
    check.reason = read.Text(3);
    check.level = read.Text(4);
    check.exitAddress = read.Text(5);
    check.attempt = static_cast<std::uint32_t>(read.Int(6));
    return check;
}

Statement& Reuse(Statement& statement)
{
    sqlite3_reset(statement.Get());
    sqlite3_clear_bindings(statement.Get());
    return statement;
}

std::int64_t FindEntryId(sqlite3* db, const std::string& key)
{
    Statement find(db, "SELECT id FROM history_entries WHERE entry_key = ?1");
    if (find.Valid() && find.Bind(1, key).Step() == SQLITE_ROW)
        return find.Int(0);
    return 0;
}

std::vector<HistoryCheck> ChecksOf(sqlite3* db, std::int64_t id)
{
    std::vector<HistoryCheck> checks;
    Statement read(db, std::string(kCheckColumns) + "ASC");
    read.Bind(1, id);
    while (read.Valid() && read.Step() == SQLITE_ROW)
        checks.push_back(CheckOfRow(read));
    return checks;
}

// The statements a batch of checks needs, prepared once for the whole batch: a run writes
// thousands of entries in one transaction.
class HistoryWriter final {
public:
    explicit HistoryWriter(sqlite3* db)
        : addEntry_(db, "INSERT OR IGNORE INTO history_entries (entry_key) VALUES (?1)")
        , findEntry_(db, "SELECT id FROM history_entries WHERE entry_key = ?1")
        , append_(db, "INSERT INTO check_history (entry_id, seq, checked_at, status, time_ms, "
                      "reason, level, exit_address, attempt) VALUES (?1, (SELECT "
                      "coalesce(max(seq), 0) + 1 FROM check_history WHERE entry_id = ?1), ?2, "
                      "?3, ?4, ?5, ?6, ?7, ?8)")
        , prune_(db, "DELETE FROM check_history WHERE entry_id = ?1 AND (checked_at < ?3 OR "
                     "seq <= (SELECT seq FROM check_history WHERE entry_id = ?1 ORDER BY seq "
                     "DESC LIMIT 1 OFFSET ?2))")
        , newestFirst_(db, std::string(kCheckColumns) + "DESC")
        , writeSummary_(db, "INSERT OR REPLACE INTO history_summary (entry_id, checks, "
                            "successes, median_ms, last_working, last_checked, "
                            "consecutive_failures, recent_rate) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                            "?7, ?8)")
        , dropSummary_(db, "DELETE FROM history_summary WHERE entry_id = ?1")
    {
    }

    bool Valid() const
    {
        return addEntry_.Valid() && findEntry_.Valid() && append_.Valid() && prune_.Valid() &&
               newestFirst_.Valid() && writeSummary_.Valid() && dropSummary_.Valid();
    }

    // The entry's number, made when it has none; 0 on failure.
    std::int64_t EntryId(const std::string& key)
    {
        if (Reuse(addEntry_).Bind(1, key).Step() != SQLITE_DONE)
            return 0;
        return Reuse(findEntry_).Bind(1, key).Step() == SQLITE_ROW ? findEntry_.Int(0) : 0;
    }

    bool Append(std::int64_t id, const HistoryCheck& check)
    {
        return Reuse(append_)
                   .Bind(1, id)
                   .Bind(2, check.checkedAt)
                   .Bind(3, static_cast<std::int64_t>(check.status))
                   .Bind(4, check.Working() ? Milliseconds(check.seconds) : std::int64_t{0})
                   .Bind(5, check.reason)
                   .Bind(6, check.level)
                   .Bind(7, check.exitAddress)
                   .Bind(8, std::int64_t{check.attempt})
                   .Step() == SQLITE_DONE;
    }

    // Keeps the newest `keep` checks of the entry, none older than `cutoff`.
    bool Prune(std::int64_t id, std::uint32_t keep, std::int64_t cutoff)
    {
        return Reuse(prune_).Bind(1, id).Bind(2, std::int64_t{keep}).Bind(3, cutoff).Step() ==
               SQLITE_DONE;
    }

    bool RenewSummary(std::int64_t id)
    {
        std::vector<HistoryCheck> checks;
        Reuse(newestFirst_).Bind(1, id);
        while (newestFirst_.Step() == SQLITE_ROW)
            checks.push_back(CheckOfRow(newestFirst_));
        if (checks.empty())
            return Reuse(dropSummary_).Bind(1, id).Step() == SQLITE_DONE;
        const HistorySummary s = Summarize(checks);
        Reuse(writeSummary_)
            .Bind(1, id)
            .Bind(2, std::int64_t{s.checks})
            .Bind(3, std::int64_t{s.successes})
            .Bind(4, Milliseconds(s.medianSeconds))
            .Bind(5, s.lastWorking)
            .Bind(6, s.lastChecked)
            .Bind(7, std::int64_t{s.consecutiveFailures});
        sqlite3_bind_double(writeSummary_.Get(), 8, s.recentRate);
        return writeSummary_.Step() == SQLITE_DONE;
    }

private:
    Statement addEntry_;
    Statement findEntry_;
    Statement append_;
    Statement prune_;
    Statement newestFirst_;
    Statement writeSummary_;
    Statement dropSummary_;
};

std::int64_t Cutoff(const HistoryOptions& limits, std::int64_t now)
{
    return now - std::int64_t{limits.keepDays} * 24 * 60 * 60;
}

} // namespace

bool CreateHistoryTables(StoreDatabase& store)
{
    for (const char* sql : kSchema) {
        if (!store.Exec(sql))
            return false;
    }
    return true;
}

bool AppendHistoryIn(StoreDatabase& store, sqlite3* db,
                     std::span<const std::pair<ProxyServer, HistoryCheck>> batch,
                     const HistoryOptions& limits, std::int64_t now)
{
    HistoryWriter writer(db);
    if (!writer.Valid())
        return false;
    std::unordered_set<std::int64_t> touched;
    for (const auto& [entry, check] : batch) {
        const std::int64_t id = writer.EntryId(store.EntryKey(entry));
        if (id == 0 || !writer.Append(id, check))
            return false;
        touched.insert(id);
    }
    for (const std::int64_t id : touched) {
        if (!writer.Prune(id, limits.keepChecks, Cutoff(limits, now)) || !writer.RenewSummary(id))
            return false;
    }
    return true;
}

bool AppendHistory(StoreDatabase& store,
                   std::span<const std::pair<ProxyServer, HistoryCheck>> batch,
                   const HistoryOptions& limits, std::int64_t now)
{
    if (batch.empty())
        return true;
    return store.InTransaction(
        [&](sqlite3* db) { return AppendHistoryIn(store, db, batch, limits, now); });
}

bool PruneHistoryByAge(StoreDatabase& store, const HistoryOptions& limits, std::int64_t now)
{
    return store.InTransaction([&](sqlite3* db) {
        std::vector<std::int64_t> aged;
        {
            Statement find(db, "SELECT DISTINCT entry_id FROM check_history WHERE checked_at < ?1");
            find.Bind(1, Cutoff(limits, now));
            while (find.Valid() && find.Step() == SQLITE_ROW)
                aged.push_back(find.Int(0));
        }
        Statement drop(db, "DELETE FROM check_history WHERE checked_at < ?1");
        if (!drop.Valid() || drop.Bind(1, Cutoff(limits, now)).Step() != SQLITE_DONE)
            return false;
        HistoryWriter writer(db);
        for (const std::int64_t id : aged) {
            if (!writer.RenewSummary(id))
                return false;
        }
        return true;
    });
}

std::vector<HistoryCheck> ReadEntryHistory(StoreDatabase& store, const ProxyServer& entry)
{
    const std::string key = store.EntryKey(entry);
    return store.Read([&](sqlite3* db) {
        const std::int64_t id = FindEntryId(db, key);
        return id == 0 ? std::vector<HistoryCheck>() : ChecksOf(db, id);
    });
}

std::int64_t ClearEntryHistory(StoreDatabase& store, const ProxyServer& entry)
{
    const std::string key = store.EntryKey(entry);
    std::int64_t dropped = 0;
    const bool done = store.InTransaction([&](sqlite3* db) {
        const std::int64_t id = FindEntryId(db, key);
        if (id == 0)
            return true;
        Statement checks(db, "DELETE FROM check_history WHERE entry_id = ?1");
        if (!checks.Valid() || checks.Bind(1, id).Step() != SQLITE_DONE)
            return false;
        dropped = sqlite3_changes64(db);
        Statement summary(db, "DELETE FROM history_summary WHERE entry_id = ?1");
        Statement name(db, "DELETE FROM history_entries WHERE id = ?1");
        return summary.Valid() && summary.Bind(1, id).Step() == SQLITE_DONE && name.Valid() &&
               name.Bind(1, id).Step() == SQLITE_DONE;
    });
    return done ? dropped : -1;
}

std::unordered_map<std::string, HistorySummary> ReadAllHistorySummaries(StoreDatabase& store)
{
    return store.Read([](sqlite3* db) {
        std::unordered_map<std::string, HistorySummary> all;
        Statement read(db, "SELECT e.entry_key, s.checks, s.successes, s.median_ms, "
                           "s.last_working, s.last_checked, s.consecutive_failures, "
                           "s.recent_rate FROM history_summary s JOIN history_entries e ON "
                           "e.id = s.entry_id");
        while (read.Valid() && read.Step() == SQLITE_ROW) {
            HistorySummary s;
            s.checks = static_cast<std::uint32_t>(read.Int(1));
            s.successes = static_cast<std::uint32_t>(read.Int(2));
            s.medianSeconds = static_cast<double>(read.Int(3)) / 1000.0;
            s.lastWorking = read.Int(4);
            s.lastChecked = read.Int(5);
            s.consecutiveFailures = static_cast<std::uint32_t>(read.Int(6));
            s.recentRate = sqlite3_column_double(read.Get(), 7);
            all.emplace(read.Text(0), s);
        }
        return all;
    });
}

} // namespace tessival
