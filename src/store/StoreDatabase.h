#pragma once

// The SQLite database beside the settings file: what Tessival knows beyond the settings file
// and the list files (new options, facts per entry). Those files never move into it.
//
// Each kind of data owns its table and creates it on open (see OpenStore); a new kind adds its
// table the same way. Entries are keyed by a salted hash of their key fields, so the database
// holds no proxy password in the clear.

#include "core/ProxyServer.h"
#include "store/StoreWait.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tessival {

inline constexpr const char* kStoreFileName = "Tessival.db";

struct StoreBusyWait;

class StoreDatabase final {
public:
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;

    // Opens or creates the database at `path`. One that SQLite reports damaged is renamed aside
    // (Tessival.db.bad, .bad.1, ...) and a fresh one is started; `note` then says so. Nothing
    // when another process holds it longer than `wait` allows, or when no database can be had
    // (`note` says why); a database that is merely busy or unwritable is never moved.
    static std::unique_ptr<StoreDatabase> Open(const std::filesystem::path& path, std::string& note,
                                               StoreWait wait = {});

    // Opens the database at `path` for reading only: creates, migrates and moves nothing, and
    // leaves no file behind. Nothing when there is none (`note` stays empty) or it cannot be
    // read (`note` says why).
    static std::unique_ptr<StoreDatabase> OpenToRead(const std::filesystem::path& path,
                                                     std::string& note, StoreWait wait = {});

    const std::filesystem::path& Path() const { return path_; }
    // Opened by OpenToRead: every write fails, and tables are never created.
    bool ReadOnly() const { return readOnly_; }

    // The entry's key (address, port, type text, user, password) as the database keys it: the
    // first 64 bits of a salted hash, as 16 hex digits; KeyNumber is the same as a number.
    std::string EntryKey(const ProxyServer& entry) const;
    std::int64_t KeyNumber(const ProxyServer& entry) const;
    static std::string KeyText(std::int64_t number);
    // The number of a key; a longer key (an older database's whole hash) reads as its first 16
    // digits. Nothing for what is no key.
    static std::optional<std::int64_t> KeyNumberOf(std::string_view key);

    // Write-ahead logging with the sync level SQLite recommends for it (NORMAL) on this
    // connection: a run commits many transactions, none of them waiting for the disk. The
    // rollback journal comes back when a connection that wrote closes as the last one, so
    // readers meet the database as it was (no extra files, the same locks).
    bool UseWriteAheadLog();

    // Runs `work` inside one transaction, committed when it returns true, rolled back otherwise
    // (a crash in between loses only this transaction). Calls from several threads take turns.
    bool InTransaction(const std::function<bool(sqlite3*)>& work);
    // Reads under the same turn-taking, outside any explicit transaction.
    template <typename Work>
    auto Read(Work work)
    {
        const std::lock_guard guard(lock_);
        return work(db_);
    }

    bool Exec(std::string_view sql);

private:
    StoreDatabase(sqlite3* db, std::unique_ptr<StoreBusyWait> busy, std::filesystem::path path);
    bool LoadSalt();
    bool ReadSalt();

    sqlite3* db_;
    std::unique_ptr<StoreBusyWait> busy_; // the busy handler's state; outlives the connection
    std::filesystem::path path_;
    std::string salt_;
    bool writeAhead_ = false; // set by UseWriteAheadLog
    bool wrote_ = false;      // a transaction was committed
    bool readOnly_ = false;
    std::recursive_mutex lock_;
};

// A prepared statement that finalizes itself.
class Statement final {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Valid() const { return statement_ != nullptr; }
    sqlite3_stmt* Get() const { return statement_; }
    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, std::int64_t value);
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step();
    std::string Text(int column) const;
    std::int64_t Int(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace tessival
