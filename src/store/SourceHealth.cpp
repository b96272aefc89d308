/*
 * A source's health record is changed only by folding one download result into it, then kept in a
 * table keyed by URL. ReadAllSourceHealth loads every record into a map through the store's Read.
 * WriteSourceHealth puts a whole map back in one transaction. The two text functions format a
 * record's working share and outcome for lists.
 */
#include "store/SourceHealth.h"

#include <sqlite3.h>

namespace tessival {

SourceHealth AfterDownload(SourceHealth health, const PageResult& page, std::int64_t now,
                           std::uint32_t disableAfterFailures)
{
    health.lastDownload = now;
    health.found = page.found;
    health.added = page.added;
    // An HTTP error and an answered page naming no entry both count as failures.
    const bool failed = !page.answered || page.found == 0;
    // An empty page gets its own outcome text, since the page's own would read as success.
    health.outcome = page.answered && page.found == 0 ? kNoProxiesOutcome : page.outcome;
    health.consecutiveFailures = failed ? health.consecutiveFailures + 1 : 0;
    // Example: limit 3, two failures before, a third now gives 3 >= 3 and disables. Nothing here
    // clears the flag; a success only resets the streak.
    if (failed && disableAfterFailures > 0 && health.consecutiveFailures >= disableAfterFailures)
        health.disabled = true;
    return health;
}

bool CreateSourceHealthTable(StoreDatabase& store)
{
    return store.Exec("CREATE TABLE IF NOT EXISTS source_health ("
                      "url TEXT PRIMARY KEY, last_download INTEGER NOT NULL, "
                      "outcome TEXT NOT NULL, found INTEGER NOT NULL, added INTEGER NOT NULL, "
                      "working_percent INTEGER, consecutive_failures INTEGER NOT NULL, "
                      "disabled INTEGER NOT NULL)");
}

std::unordered_map<std::string, SourceHealth> ReadAllSourceHealth(StoreDatabase& store)
{
    return store.Read([](sqlite3* db) {
        std::unordered_map<std::string, SourceHealth> all;
        Statement read(db, "SELECT url, last_download, outcome, found, added, working_percent, "
                           "consecutive_failures, disabled FROM source_health");
        // A statement that cannot be prepared yields an empty map rather than an error.
        while (read.Valid() && read.Step() == SQLITE_ROW) {
            // The URL is the table's primary key, so each row makes a new default record in the
            // map.
            SourceHealth& health = all[read.Text(0)];
            health.lastDownload = read.Int(1);
            health.outcome = read.Text(2);
            health.found = static_cast<std::uint64_t>(read.Int(3));
            health.added = static_cast<std::uint64_t>(read.Int(4));
            // A NULL column leaves workingPercent empty, mirroring the NULL the writer stores.
            if (sqlite3_column_type(read.Get(), 5) != SQLITE_NULL)
                health.workingPercent = static_cast<std::uint32_t>(read.Int(5));
            health.consecutiveFailures = static_cast<std::uint32_t>(read.Int(6));
            health.disabled = read.Int(7) != 0;
        }
        return all;
    });
}

bool WriteSourceHealth(StoreDatabase& store,
                       const std::unordered_map<std::string, SourceHealth>& byUrl)
{
    // Nothing to write needs no transaction or write lock.
    if (byUrl.empty())
        return true;
    return store.InTransaction([&](sqlite3* db) {
        Statement write(db, "INSERT OR REPLACE INTO source_health (url, last_download, outcome, "
                            "found, added, working_percent, consecutive_failures, disabled) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        if (!write.Valid())
            return false;
        for (const auto& [url, health] : byUrl) {
            // Bindings outlive a reset, so column 6 is bound or set to NULL on every row below;
            // otherwise the previous URL's percentage would carry over.
            sqlite3_reset(write.Get());
            write.Bind(1, url)
                .Bind(2, health.lastDownload)
                .Bind(3, health.outcome)
                .Bind(4, static_cast<std::int64_t>(health.found))
                .Bind(5, static_cast<std::int64_t>(health.added))
                .Bind(7, static_cast<std::int64_t>(health.consecutiveFailures))
                .Bind(8, std::int64_t{health.disabled ? 1 : 0});
            if (health.workingPercent)
                write.Bind(6, static_cast<std::int64_t>(*health.workingPercent));
            else
                sqlite3_bind_null(write.Get(), 6);
            // Returning false makes InTransaction roll back every record written so far.
            if (write.Step() != SQLITE_DONE)
                return false;
        }
        return true;
    });
}

std::string WorkingPercentText(const SourceHealth& health)
{
    return health.workingPercent ? std::to_string(*health.workingPercent) + "%" : std::string();
}

std::string OutcomeText(const SourceHealth& health)
{
    if (!health.disabled)
        return health.outcome;
    // Example: disabled with outcome "HTTP status 404" shows "disabled; HTTP status 404".
    return health.outcome.empty() ? "disabled" : "disabled; " + health.outcome;
}

} // namespace tessival
