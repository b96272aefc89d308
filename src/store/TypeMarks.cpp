/*
 * Keeps the "type unknown" marks as runs of 64-bit key numbers, each run one blob row of
 * type_marks encoded by KeyRuns. Marking appends a row per call until kMostRuns rows exist; the
 * next mark then reads every key, merges the new ones and rewrites the table as a single row,
 * while forgetting always reads, subtracts and rewrites. Reading joins all rows, plus the older
 * one-row-per-entry table where it still exists, into one sorted list without repeats that
 * TypeMarkSnapshot searches with the store's own salted key. UnknownTypeMarks opens the database
 * once, lazily, and hashes entries through KeyHashing as an import adds them.
 */
#include "store/TypeMarks.h"

#include "store/KeyHashing.h"
#include "store/KeyRuns.h"
#include "store/OpenStore.h"
#include "store/TrustOptions.h"
#include "store/TypeSettling.h"

#include <algorithm>
#include <sqlite3.h>
#include <thread>

namespace tessival {

namespace {

// id is the rowid, so sqlite3_last_insert_rowid names the row InsertRun has just made.
constexpr const char* kMarksTable =
    "CREATE TABLE IF NOT EXISTS type_marks (id INTEGER PRIMARY KEY, keys BLOB NOT NULL)";
// An older database's table: one row per entry, keyed by the key's text.
constexpr const char* kOldTable = "type_unknown";
// Marking adds a row per import; past this many the next write joins them into one.
constexpr std::int64_t kMostRuns = 16;
// From this many keys on, a second thread hashes half of them.
constexpr std::size_t kSharedHashing = 65536;

bool HasTable(sqlite3* db, std::string_view name)
{
    Statement find(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    return find.Bind(1, name).Step() == SQLITE_ROW;
}

// Every marked key, sorted, from both tables where they exist (a database opened only to read
// is never migrated). False when a row cannot be read.
bool ReadKeys(sqlite3* db, std::vector<std::uint64_t>& keys)
{
    if (HasTable(db, "type_marks")) {
        Statement read(db, "SELECT keys FROM type_marks");
        // Starting from an error means a statement that never prepared fails the read instead of
        // passing as an empty table.
        int status = SQLITE_ERROR;
        while (read.Valid() && (status = read.Step()) == SQLITE_ROW) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(read.Get(), 0));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(read.Get(), 0));
            // An empty blob comes back as a null pointer; it is read as zero bytes.
            if (!DecodeKeyRun(std::string_view(bytes ? bytes : "", size), keys))
                return false;
        }
        if (status != SQLITE_DONE)
            return false;
    }
    if (HasTable(db, kOldTable)) {
        Statement read(db, "SELECT entry_key FROM type_unknown");
        // Old rows whose text is no key are skipped rather than failing the read.
        while (read.Valid() && read.Step() == SQLITE_ROW) {
            if (const auto key = StoreDatabase::KeyNumberOf(read.Text(0)))
                keys.push_back(static_cast<std::uint64_t>(*key));
        }
    }
    // Rows of several imports, and both tables, can hold the same key, so repeats are removed
    // here.
    SortUnique(keys);
    return true;
}

bool InsertRun(sqlite3* db, std::span<const std::uint64_t> keys)
{
    // Nothing to store writes no row, so an empty run never counts toward kMostRuns.
    if (keys.empty())
        return true;
    // The row is made at its size and filled piece by piece: neither the run nor SQLite's
    // record of it is ever held whole (seven megabytes for an import of a million).
    Statement insert(db, "INSERT INTO type_marks (keys) VALUES (zeroblob(?1))");
    if (!insert.Valid())
        return false;
    // The encoded size is computed in advance so zeroblob reserves exactly the bytes the pieces
    // fill.
    sqlite3_bind_int64(insert.Get(), 1, static_cast<sqlite3_int64>(EncodedKeyRunSize(keys)));
    if (insert.Step() != SQLITE_DONE)
        return false;
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db, "main", "type_marks", "keys", sqlite3_last_insert_rowid(db), 1,
                          &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return false;
    }
    // offset carries the write position from one piece to the next.
    int offset = 0;
    const bool written = EncodeKeyRunPieces(keys, [&](std::string_view piece) {
        const int size = static_cast<int>(piece.size());
        const bool ok = sqlite3_blob_write(blob, piece.data(), size, offset) == SQLITE_OK;
        offset += size;
        return ok;
    });
    // The blob handle is closed even after a failed piece; both the close and every write must
    // succeed.
    return sqlite3_blob_close(blob) == SQLITE_OK && written;
}

// The marks are `keys` from now on, as one row.
bool ReplaceAll(sqlite3* db, std::span<const std::uint64_t> keys)
{
    // Callers run this inside InTransaction, so a failed insert rolls the delete back and the old
    // marks stay.
    return sqlite3_exec(db, "DELETE FROM type_marks", nullptr, nullptr, nullptr) == SQLITE_OK &&
           InsertRun(db, keys);
}

std::vector<std::uint64_t> SortedKeys(const StoreDatabase& store,
                                      std::span<const ProxyServer> entries)
{
    // Sized in advance so each thread writes only its own index range and they share nothing else.
    std::vector<std::uint64_t> keys(entries.size());
    const auto hash = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            keys[i] = static_cast<std::uint64_t>(store.KeyNumber(entries[i]));
    };
    // A key is a salted SHA-256: an import's million of them are shared with a second thread.
    const std::size_t half = entries.size() / 2;
    // Example: 100000 entries with two cores: this thread hashes 0 to 49999, the second 50000 to
    // 99999; below 65536 entries one thread does all.
    if (entries.size() >= kSharedHashing && std::thread::hardware_concurrency() > 1) {
        std::thread second(hash, half, entries.size());
        hash(0, half);
        second.join();
    } else {
        hash(0, entries.size());
    }
    SortUnique(keys);
    return keys;
}

std::int64_t RunCount(sqlite3* db)
{
    Statement count(db, "SELECT count(*) FROM type_marks");
    // A failed count reads as 0, which sends the next mark down the plain insert path.
    return count.Step() == SQLITE_ROW ? count.Int(0) : 0;
}

} // namespace

bool CreateTypeMarksTable(StoreDatabase& store)
{
    // The old table is migrated only when it exists; its union with any existing runs becomes one
    // row, and the old table is dropped in the same transaction, so a failure leaves both as they
    // were for the next open.
    if (!store.Exec(kMarksTable))
        return false;
    if (!store.Read([](sqlite3* db) { return HasTable(db, kOldTable); }))
        return true;
    return store.InTransaction([](sqlite3* db) {
        std::vector<std::uint64_t> keys;
        return ReadKeys(db, keys) && ReplaceAll(db, keys) &&
               sqlite3_exec(db, "DROP TABLE type_unknown", nullptr, nullptr, nullptr) == SQLITE_OK;
    });
}

namespace {

// `keys` sorted and without repeats.
bool MarkKeys(StoreDatabase& store, std::span<const std::uint64_t> keys)
{
    if (keys.empty())
        return true;
    return store.InTransaction([&](sqlite3* db) {
        // Example: with 15 rows the keys become row 16; with 16 rows they are merged with every
        // stored key into a single row.
        if (RunCount(db) < kMostRuns)
            return InsertRun(db, keys);
        std::vector<std::uint64_t> all(keys.begin(), keys.end());
        if (!ReadKeys(db, all))
            return false;
        return ReplaceAll(db, all);
    });
}

} // namespace

bool MarkTypeUnknown(StoreDatabase& store, std::span<const ProxyServer> entries)
{
    return MarkKeys(store, SortedKeys(store, entries));
}

bool ForgetTypeUnknown(StoreDatabase& store, std::span<const ProxyServer> entries)
{
    if (entries.empty())
        return true;
    const std::vector<std::uint64_t> forgotten = SortedKeys(store, entries);
    // set_difference needs both lists sorted; ReadKeys and SortedKeys both sort.
    return store.InTransaction([&](sqlite3* db) {
        std::vector<std::uint64_t> keys;
        if (!ReadKeys(db, keys))
            return false;
        std::vector<std::uint64_t> kept;
        kept.reserve(keys.size());
        std::set_difference(keys.begin(), keys.end(), forgotten.begin(), forgotten.end(),
                            std::back_inserter(kept));
        // When none of the forgotten keys was marked the table is left unwritten.
        return kept.size() == keys.size() || ReplaceAll(db, kept);
    });
}

TypeMarkSnapshot TypeMarkSnapshot::Read(const std::filesystem::path& home, std::string& note,
                                        StoreWait wait)
{
    return Read(OpenExistingStore(home, note, std::move(wait)));
}

// The store is kept only when there are keys, so an empty snapshot holds no connection, and Marked
// never reaches a null store.
TypeMarkSnapshot TypeMarkSnapshot::Read(std::shared_ptr<StoreDatabase> store)
{
    TypeMarkSnapshot marks;
    if (!store)
        return marks;
    // A run that cannot be read marks nothing rather than stopping the list from showing.
    if (!store->Read([&marks](sqlite3* db) { return ReadKeys(db, marks.keys_); }))
        marks.keys_.clear();
    if (!marks.keys_.empty())
        marks.store_ = std::move(store);
    return marks;
}

bool TypeMarkSnapshot::Marked(const ProxyServer& entry) const
{
    if (keys_.empty())
        return false;
    // Binary search relies on keys_ being sorted; the entry is hashed with the same store's salt
    // the marks were written with.
    return std::binary_search(keys_.begin(), keys_.end(),
                              static_cast<std::uint64_t>(store_->KeyNumber(entry)));
}

bool MarkUnknownTypes(const std::filesystem::path& home, std::span<const ProxyServer> entries,
                      std::string& note, StoreWait wait)
{
    return MarkUnknownTypes(home, entries, {}, note, std::move(wait));
}

bool MarkUnknownTypes(const std::filesystem::path& home, std::span<const ProxyServer> entries,
                      std::span<const ProxyServer> settled, std::string& note, StoreWait wait)
{
    if (entries.empty() && settled.empty())
        return true;
    // With the option at its default (on), a folder without a database gets one for the marks.
    const auto store = OpenStore(home, note, std::move(wait));
    if (!store)
        return false;
    // Settled marks are forgotten first and whatever the option says; new marks follow only when
    // there are entries and check.detect-type is on.
    if (!ForgetSettled(*store, settled)) {
        note = "the entries given their type could not be unmarked in " + store->Path().string();
        return false;
    }
    if (entries.empty() || !LoadTrustOptions(*store).detectType)
        return true;
    if (MarkTypeUnknown(*store, entries))
        return true;
    note = "the entries without a type could not be marked in " + store->Path().string();
    return false;
}

UnknownTypeMarks::UnknownTypeMarks(std::filesystem::path home, StoreWait wait)
    : home_(std::move(home))
    , wait_(std::move(wait))
{
}

UnknownTypeMarks::~UnknownTypeMarks() = default;

bool UnknownTypeMarks::Open(std::string& note)
{
    // tried_ limits this to one attempt: later calls repeat the stored result and note without
    // retrying the open.
    if (!tried_) {
        tried_ = true;
        store_ = OpenStore(home_, note_, wait_);
        detect_ = store_ && LoadTrustOptions(*store_).detectType;
        // hashing_ exists only with detection on; everywhere else a null hashing_ means no marks
        // to keep.
        if (detect_)
            hashing_ = std::make_unique<KeyHashing>(*store_);
    }
    note = note_;
    return store_ != nullptr;
}

void UnknownTypeMarks::Add(const ProxyServer& entry)
{
    std::string note;
    // The note is dropped here; a failed open surfaces when Write is called.
    if (Open(note) && detect_)
        hashing_->Add(entry);
}

bool UnknownTypeMarks::Write(std::span<const ProxyServer> settled, std::string& note)
{
    // Nothing added and nothing settled: the database is not opened at all.
    if (settled.empty() && !tried_)
        return true;
    if (!Open(note))
        return false;
    if (!ForgetSettled(*store_, settled)) {
        note = "the entries given their type could not be unmarked in " + store_->Path().string();
        return false;
    }
    // With detection off, the empty key list makes MarkKeys return true without a transaction.
    KeyNumbers keys = hashing_ ? hashing_->Take() : KeyNumbers();
    SortUnique(keys);
    if (!MarkKeys(*store_, keys)) {
        note = "the entries without a type could not be marked in " + store_->Path().string();
        return false;
    }
    return true;
}

} // namespace tessival
