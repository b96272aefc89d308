/*
 * Keeps each proxy entry's check history in SQLite: one row per check in history_checks, keyed by
 * the entry's number from EntryIds and a rising sequence, and one history_summaries row per entry,
 * rebuilt whenever its checks change. HistoryWriter prepares its statements once so a whole batch
 * runs in one transaction: AppendHistory groups the batch by entry, appends, prunes to the count
 * and age limits and rewrites each summary. CreateHistoryTables creates the compact tables and
 * moves older tables into them; the readers use the older tables only when the compact ones are
 * absent.
 */
#include "history/CheckHistory.h"

#include "store/CompactValues.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sqlite3.h>
#include <unordered_set>

namespace tessival {

namespace {

// A row per check kept small: the entry as its id (EntryIds), the time in seconds, status and
// attempt in one number, the reason as its number (CompactValues.h), and the primary key as the
// table itself (no rowid, no second index). A run of 100,000 entries adds about 30 bytes an entry.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS history_checks (entry_id INTEGER NOT NULL, seq INTEGER NOT NULL, "
    "checked_at INTEGER NOT NULL, outcome INTEGER NOT NULL, time_ms INTEGER NOT NULL, reason, "
    "level, exit_address, PRIMARY KEY (entry_id, seq)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS history_summaries (entry_id INTEGER PRIMARY KEY, "
    "checks INTEGER NOT NULL, successes INTEGER NOT NULL, median_ms INTEGER NOT NULL, "
    "last_working INTEGER NOT NULL, last_checked INTEGER NOT NULL, "
    "consecutive_failures INTEGER NOT NULL, recent_rate REAL NOT NULL)",
};

// The tables of an older database: entries numbered in a table of their whole hashes, and
// every text in every row. Read as they are; moved into the compact ones when written.
bool HasOlderTables(sqlite3* db)
{
    Statement find(db, "SELECT 1 FROM sqlite_master WHERE name = 'history_entries'");
    return find.Valid() && find.Step() == SQLITE_ROW;
}

bool HasTables(sqlite3* db)
{
    Statement find(db, "SELECT 1 FROM sqlite_master WHERE name = 'history_checks'");
    return find.Valid() && find.Step() == SQLITE_ROW;
}

std::int64_t Milliseconds(double seconds)
{
    // Rounds to the nearest millisecond: 0.0126 s is stored as 13.
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

// Status and attempt in one small number.
std::int64_t Outcome(const HistoryCheck& check)
{
    // The status takes the low four bits, which CheckOfRow masks back out: status 2 at attempt 3
    // gives 2 | 3 << 4 = 50.
    return static_cast<std::int64_t>(check.status) | std::int64_t{check.attempt} << 4;
}

// Callers append ASC or DESC; seq comes last, as column 6.
constexpr const char* kCheckColumns = "SELECT checked_at, outcome, time_ms, reason, level, "
                                      "exit_address, seq FROM history_checks WHERE entry_id = ?1 "
                                      "ORDER BY seq ";

// A row of kCheckColumns; the reason only with `reasons`.
HistoryCheck CheckOfRow(const Statement& read,
                        const std::unordered_map<std::int64_t, std::string>* reasons)
{
    HistoryCheck check;
    check.checkedAt = read.Int(0);
    const std::int64_t outcome = read.Int(1);
    check.status = static_cast<ProxyStatus>(outcome & 0xF);
    check.attempt = static_cast<std::uint32_t>(outcome >> 4);
    // A check that did not work was stored with 0 ms, so it reads back as 0 seconds.
    check.seconds = static_cast<double>(read.Int(2)) / 1000.0;
    // Without the reason map only what a summary needs is filled; reason, level and exit address
    // stay empty.
    if (reasons) {
        check.reason = ReasonOfColumn(read, 3, *reasons);
        check.level = WordOfColumn(read, 4, kLevelWords);
        check.exitAddress = AddressOfColumn(read, 5);
    }
    return check;
}

// A row of the older check table: checked_at, status, time_ms, reason, level, exit_address,
// attempt from column `first` on.
HistoryCheck OlderCheckOfRow(const Statement& read, int first)
{
    HistoryCheck check;
    check.checkedAt = read.Int(first);
    // The older table kept status and attempt in separate columns and its texts as they were.
    check.status = static_cast<ProxyStatus>(read.Int(first + 1));
    check.seconds = static_cast<double>(read.Int(first + 2)) / 1000.0;
    check.reason = read.Text(first + 3);
    check.level = read.Text(first + 4);
    check.exitAddress = read.Text(first + 5);
    check.attempt = static_cast<std::uint32_t>(read.Int(first + 6));
    return check;
}

Statement& Reuse(Statement& statement)
{
    // Clearing the bindings leaves any parameter a use does not bind as NULL, which Append relies
    // on for a check with no reason.
    sqlite3_reset(statement.Get());
    sqlite3_clear_bindings(statement.Get());
    return statement;
}

std::vector<HistoryCheck> ChecksOf(sqlite3* db, std::int64_t id)
{
    // The reason numbers are read once for the whole list and turned back into text row by row;
    // ascending seq gives the oldest check first.
    const auto reasons = ReadReasons(db);
    std::vector<HistoryCheck> checks;
    Statement read(db, std::string(kCheckColumns) + "ASC");
    read.Bind(1, id);
    while (read.Valid() && read.Step() == SQLITE_ROW)
        checks.push_back(CheckOfRow(read, &reasons));
    return checks;
}

std::vector<HistoryCheck> OlderChecksOf(sqlite3* db, const std::string& key)
{
    std::vector<HistoryCheck> checks;
    // Older rows are matched by the first 16 characters of their whole-hash key against the text
    // form of the key number.
    Statement read(db, "SELECT c.checked_at, c.status, c.time_ms, c.reason, c.level, "
                       "c.exit_address, c.attempt FROM check_history c JOIN history_entries e "
                       "ON e.id = c.entry_id WHERE substr(e.entry_key, 1, 16) = ?1 ORDER BY "
                       "c.seq ASC");
    read.Bind(1, key);
    while (read.Valid() && read.Step() == SQLITE_ROW) {
        checks.push_back(OlderCheckOfRow(read, 0));
    }
    return checks;
}

HistorySummary SummaryOfRow(const Statement& read, int first)
{
    HistorySummary s;
    s.checks = static_cast<std::uint32_t>(read.Int(first));
    s.successes = static_cast<std::uint32_t>(read.Int(first + 1));
    s.medianSeconds = static_cast<double>(read.Int(first + 2)) / 1000.0;
    s.lastWorking = read.Int(first + 3);
    s.lastChecked = read.Int(first + 4);
    s.consecutiveFailures = static_cast<std::uint32_t>(read.Int(first + 5));
    s.recentRate = sqlite3_column_double(read.Get(), first + 6);
    return s;
}

std::int64_t Cutoff(const HistoryOptions& limits, std::int64_t now)
{
    // Days are widened to 64 bits before the multiply: keepDays 30 puts the cutoff 2,592,000
    // seconds before now.
    return now - std::int64_t{limits.keepDays} * 24 * 60 * 60;
}

// The statements a batch of checks needs, prepared once for the whole batch: a run writes
// thousands of entries in one transaction. Per entry: one read of its kept checks, one insert
// per new check, one summary; a delete only when something is due to go.
class HistoryWriter final {
public:
    // prune_ takes the entry, the highest sequence to drop (?2) and the age cutoff (?3);
    // writeSummary_ inserts or overwrites the entry's one summary row.
    explicit HistoryWriter(sqlite3* db)
        : ids(db)
        , reasons_(db)
        , newestFirst_(db, std::string(kCheckColumns) + "DESC")
        , append_(db, "INSERT INTO history_checks (entry_id, seq, checked_at, outcome, time_ms, "
                      "reason, level, exit_address) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        , prune_(db, "DELETE FROM history_checks WHERE entry_id = ?1 AND (checked_at < ?3 OR "
                     "seq <= ?2)")
        , writeSummary_(db, "INSERT INTO history_summaries (entry_id, checks, successes, "
                            "median_ms, last_working, last_checked, consecutive_failures, "
                            "recent_rate) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON "
                            "CONFLICT (entry_id) DO UPDATE SET checks = ?2, successes = ?3, "
                            "median_ms = ?4, last_working = ?5, last_checked = ?6, "
                            "consecutive_failures = ?7, recent_rate = ?8")
        , dropSummary_(db, "DELETE FROM history_summaries WHERE entry_id = ?1")
    {
    }

    bool Valid() const
    {
        // A single statement that failed to prepare makes the writer unusable; AppendHistoryIn and
        // MoveOlderTables check this before writing.
        return ids.Valid() && reasons_.Valid() && newestFirst_.Valid() && append_.Valid() &&
               prune_.Valid() && writeSummary_.Valid() && dropSummary_.Valid();
    }

    // Appends the entry's new checks (oldest first), prunes it to the limits, renews its summary.
    bool Write(std::int64_t id, std::span<const HistoryCheck* const> added, std::uint32_t keep,
               std::int64_t cutoff)
    {
        std::vector<HistoryCheck> kept; // newest first
        std::vector<std::int64_t> seqs;
        // kept and seqs run in parallel, newest first; seq is column 6 of the row.
        Reuse(newestFirst_).Bind(1, id);
        while (newestFirst_.Step() == SQLITE_ROW) {
            kept.push_back(CheckOfRow(newestFirst_, nullptr));
            seqs.push_back(newestFirst_.Int(6));
        }
        // New checks continue after the highest kept sequence, starting at 1 for an entry with
        // none, so every stored sequence is above 0.
        std::int64_t seq = seqs.empty() ? 0 : seqs.front();
        for (const HistoryCheck* check : added) {
            if (!Append(id, ++seq, *check))
                return false;
            // Inserting each at the front keeps the list newest first, which holds only because
            // `added` comes oldest first.
            kept.insert(kept.begin(), *check);
            seqs.insert(seqs.begin(), seq);
        }
        // What goes: beyond the newest `keep`, and anything older than the cutoff.
        std::int64_t dropUpTo = 0;
        bool aged = false;
        std::vector<HistoryCheck> summarized;
        // With keep 3, kept sequences 7,6,5,4,3 give dropUpTo 4, so 4 and 3 go; among 7,6,5 a
        // check older than the cutoff sets aged and stays out of the summary, which covers only
        // the rest.
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (i >= keep)
                dropUpTo = std::max(dropUpTo, seqs[i]);
            else if (kept[i].checkedAt < cutoff)
                aged = true;
            else
                summarized.push_back(kept[i]);
        }
        // One DELETE does both: sequences up to dropUpTo and rows past the cutoff; with keep 0
        // every row goes and the summary row is deleted too.
        if ((dropUpTo > 0 || aged) && !Prune(id, dropUpTo, cutoff))
            return false;
        return WriteSummary(id, summarized);
    }

    bool WriteSummary(std::int64_t id, std::span<const HistoryCheck> newestFirst)
    {
        // An entry with no checks left keeps no summary row.
        if (newestFirst.empty())
            return Reuse(dropSummary_).Bind(1, id).Step() == SQLITE_DONE;
        const HistorySummary s = Summarize(newestFirst);
        Reuse(writeSummary_)
            .Bind(1, id)
            .Bind(2, std::int64_t{s.checks})
            .Bind(3, std::int64_t{s.successes})
            .Bind(4, Milliseconds(s.medianSeconds))
            .Bind(5, s.lastWorking)
            .Bind(6, s.lastChecked)
            .Bind(7, std::int64_t{s.consecutiveFailures});
        // The rate is bound as a double straight on the statement handle, as parameter 8.
        sqlite3_bind_double(writeSummary_.Get(), 8, s.recentRate);
        return writeSummary_.Step() == SQLITE_DONE;
    }

    // The entry's kept checks, newest first, as the summary needs them.
    std::vector<HistoryCheck> Kept(std::int64_t id)
    {
        // Unlike Write, this applies no count or age limit: it returns every row still stored, so
        // callers remove rows first.
        std::vector<HistoryCheck> kept;
        Reuse(newestFirst_).Bind(1, id);
        while (newestFirst_.Step() == SQLITE_ROW)
            kept.push_back(CheckOfRow(newestFirst_, nullptr));
        return kept;
    }

    // A check as the older tables kept it, moved into the compact table.
    bool Append(std::int64_t id, std::int64_t seq, const HistoryCheck& check)
    {
        // A reason that cannot be given a number fails the append; number 0 stands for no reason
        // and leaves the column NULL.
        const std::optional<std::int64_t> reason = reasons_.Number(check.reason);
        if (!reason)
            return false;
        Reuse(append_)
            .Bind(1, id)
            .Bind(2, seq)
            .Bind(3, check.checkedAt)
            .Bind(4, Outcome(check))
            .Bind(5, check.Working() ? Milliseconds(check.seconds) : std::int64_t{0});
        if (*reason != 0)
            append_.Bind(6, *reason);
        BindWord(append_, 7, check.level, kLevelWords);
        BindAddress(append_, 8, check.exitAddress);
        return append_.Step() == SQLITE_DONE;
    }

    // Public so callers can turn a key number into an entry number with Make, where 0 means it
    // could not.
    EntryIds ids;

private:
    bool Prune(std::int64_t id, std::int64_t dropUpTo, std::int64_t cutoff)
    {
        return Reuse(prune_).Bind(1, id).Bind(2, dropUpTo).Bind(3, cutoff).Step() == SQLITE_DONE;
    }

    ReasonNumbers reasons_;
    // Shared by Write and Kept; Reuse resets it at each use, so the two never read from it at
    // once.
    Statement newestFirst_;
    Statement append_;
    Statement prune_;
    Statement writeSummary_;
    Statement dropSummary_;
};

// The older tables into the compact ones, in the caller's transaction; each entry keeps its
// checks in order and gets its summary anew.
bool MoveOlderTables(sqlite3* db)
{
    HistoryWriter writer(db);
    if (!writer.Valid())
        return false;
    // Rows come in entry and sequence order and keep their older sequence numbers, so later
    // appends continue after them.
    Statement read(db, "SELECT e.entry_key, c.seq, c.checked_at, c.status, c.time_ms, c.reason, "
                       "c.level, c.exit_address, c.attempt FROM check_history c JOIN "
                       "history_entries e ON e.id = c.entry_id ORDER BY c.entry_id, c.seq");
    std::unordered_set<std::int64_t> moved;
    while (read.Valid() && read.Step() == SQLITE_ROW) {
        const std::optional<std::int64_t> key = StoreDatabase::KeyNumberOf(read.Text(0));
        // A key that gives no key number is skipped, and its rows go with the dropped tables.
        if (!key)
            continue;
        const std::int64_t id = writer.ids.Make(*key);
        if (id == 0)
            return false;
        if (!writer.Append(id, read.Int(1), OlderCheckOfRow(read, 2)))
            return false;
        moved.insert(id);
    }
    // Summaries are rebuilt only after every row is in, from all of an entry's moved checks, with
    // no count or age limit.
    for (const std::int64_t id : moved) {
        if (!writer.WriteSummary(id, writer.Kept(id)))
            return false;
    }
    // The older tables go only after all rows and summaries were written; a failure before this
    // returns false with nothing dropped.
    for (const char* table : {"check_history", "history_summary", "history_entries"}) {
        if (sqlite3_exec(db, ("DROP TABLE IF EXISTS " + std::string(table)).c_str(), nullptr,
                         nullptr, nullptr) != SQLITE_OK)
            return false;
    }
    return true;
}

} // namespace

bool CreateHistoryTables(StoreDatabase& store)
{
    if (!CreateSharedTables(store))
        return false;
    // The compact schema uses IF NOT EXISTS, so this may run at every start.
    for (const char* sql : kSchema) {
        if (!store.Exec(sql))
            return false;
    }
    // After a move the older tables are gone, so later calls stop here.
    if (!store.Read([](sqlite3* db) { return HasOlderTables(db); }))
        return true;
    return store.InTransaction([](sqlite3* db) { return MoveOlderTables(db); });
}

bool AppendHistoryIn(StoreDatabase& store, sqlite3* db,
                     std::span<const std::pair<ProxyServer, HistoryCheck>> batch,
                     const HistoryOptions& limits, std::int64_t now)
{
    HistoryWriter writer(db);
    if (!writer.Valid())
        return false;
    // Each entry's checks of the batch together, in the batch's order.
    std::vector<std::int64_t> order;
    // order keeps each entry's first place in the batch: for A1, B1, A2 it is A, B, and A gets A1
    // then A2, which Write takes as oldest first.
    std::unordered_map<std::int64_t, std::vector<const HistoryCheck*>> byEntry;
    byEntry.reserve(batch.size());
    for (const auto& [entry, check] : batch) {
        const std::int64_t id = writer.ids.Make(store.KeyNumber(entry));
        // Make gives 0 on failure, which ends the whole batch with false.
        if (id == 0)
            return false;
        auto& checks = byEntry[id];
        if (checks.empty())
            order.push_back(id);
        checks.push_back(&check);
    }
    const std::int64_t cutoff = Cutoff(limits, now);
    for (const std::int64_t id : order) {
        if (!writer.Write(id, byEntry[id], limits.keepChecks, cutoff))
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
        // Entries with aged rows are collected first, so only their summaries are rebuilt after
        // the delete.
        std::vector<std::int64_t> aged;
        {
            Statement find(db,
                           "SELECT DISTINCT entry_id FROM history_checks WHERE checked_at < ?1");
            find.Bind(1, Cutoff(limits, now));
            while (find.Valid() && find.Step() == SQLITE_ROW)
                aged.push_back(find.Int(0));
        }
        if (aged.empty())
            return true;
        Statement drop(db, "DELETE FROM history_checks WHERE checked_at < ?1");
        if (!drop.Valid() || drop.Bind(1, Cutoff(limits, now)).Step() != SQLITE_DONE)
            return false;
        HistoryWriter writer(db);
        for (const std::int64_t id : aged) {
            // Kept reads what the delete left; an entry with nothing left loses its summary row.
            if (!writer.WriteSummary(id, writer.Kept(id)))
                return false;
        }
        return true;
    });
}

std::vector<HistoryCheck> ReadEntryHistory(StoreDatabase& store, const ProxyServer& entry)
{
    const std::int64_t key = store.KeyNumber(entry);
    return store.Read([&](sqlite3* db) {
        // The compact tables win when both exist; entry number 0 means the entry was never
        // recorded.
        if (HasTables(db)) {
            const std::int64_t id = EntryIds(db).Find(key);
            return id == 0 ? std::vector<HistoryCheck>() : ChecksOf(db, id);
        }
        if (HasOlderTables(db))
            return OlderChecksOf(db, StoreDatabase::KeyText(key));
        return std::vector<HistoryCheck>();
    });
}

std::int64_t ClearEntryHistory(StoreDatabase& store, const ProxyServer& entry)
{
    const std::int64_t key = store.KeyNumber(entry);
    std::int64_t dropped = 0;
    const bool done = store.InTransaction([&](sqlite3* db) {
        const std::int64_t id = EntryIds(db).Find(key);
        if (id == 0)
            return true;
        Statement checks(db, "DELETE FROM history_checks WHERE entry_id = ?1");
        if (!checks.Valid() || checks.Bind(1, id).Step() != SQLITE_DONE)
            return false;
        // Read right after the checks' delete, before the summary delete changes the count.
        dropped = sqlite3_changes64(db);
        Statement summary(db, "DELETE FROM history_summaries WHERE entry_id = ?1");
        return summary.Valid() && summary.Bind(1, id).Step() == SQLITE_DONE;
    });
    // The number of check rows deleted, 0 when the entry has no number, -1 when the transaction
    // failed.
    return done ? dropped : -1;
}

std::unordered_map<std::string, HistorySummary> ReadAllHistorySummaries(StoreDatabase& store)
{
    return store.Read([](sqlite3* db) {
        std::unordered_map<std::string, HistorySummary> all;
        if (HasTables(db)) {
            Statement read(db, "SELECT e.key, s.checks, s.successes, s.median_ms, "
                               "s.last_working, s.last_checked, s.consecutive_failures, "
                               "s.recent_rate FROM history_summaries s JOIN entry_ids e ON "
                               "e.id = s.entry_id");
            while (read.Valid() && read.Step() == SQLITE_ROW)
                all.emplace(StoreDatabase::KeyText(read.Int(0)), SummaryOfRow(read, 1));
        } else if (HasOlderTables(db)) {
            // Older rows are keyed by the first 16 characters of their whole-hash key, the prefix
            // OlderChecksOf matches against the key text.
            Statement read(db, "SELECT substr(e.entry_key, 1, 16), s.checks, s.successes, "
                               "s.median_ms, s.last_working, s.last_checked, "
                               "s.consecutive_failures, s.recent_rate FROM history_summary s "
                               "JOIN history_entries e ON e.id = s.entry_id");
            while (read.Valid() && read.Step() == SQLITE_ROW)
                all.emplace(read.Text(0), SummaryOfRow(read, 1));
        }
        return all;
    });
}

} // namespace tessival
