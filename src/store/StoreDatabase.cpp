#include "store/StoreDatabase.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <optional>
#include <sqlite3.h>
#include <system_error>
#include <thread>

namespace tessival {

struct StoreBusyWait {
    StoreWait wait;
    std::filesystem::path path;
    std::chrono::steady_clock::time_point since{};
    bool told = false;
};

namespace {

constexpr int kSchemaVersion = 1;

std::string Hex(const unsigned char* bytes, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

void AppendNumber(std::string& out, std::uint64_t number)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

// Length-prefixed, so no two different keys join to the same bytes.
void AppendField(std::string& out, std::string_view field)
{
    AppendNumber(out, field.size());
    out += ':';
    out += field;
}

void AppendNumberField(std::string& out, std::uint64_t number)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    AppendField(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// Fetched once: EVP_sha256() looks its implementation up again for every digest, which costs
// more than the digest of a key.
const EVP_MD* Sha256()
{
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md ? md : EVP_sha256();
}

struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(context); }
};

// What an error says about the file: only damage justifies moving it aside.
enum class Trouble { Busy, Damaged, Other };

Trouble TroubleOf(int code)
{
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Trouble::Busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Trouble::Damaged;
    default:
        return Trouble::Other;
    }
}

// Quick reading of the whole file: a database that is not one, or is damaged, fails here.
std::optional<Trouble> CheckReadable(sqlite3* db, std::string& why)
{
    Statement check(db, "PRAGMA quick_check");
    const int status = check.Valid() ? check.Step() : sqlite3_extended_errcode(db);
    if (status != SQLITE_ROW) {
        why = sqlite3_errmsg(db);
        return TroubleOf(sqlite3_extended_errcode(db));
    }
    if (check.Text(0) != "ok") {
        why = "damaged: " + check.Text(0);
        return Trouble::Damaged;
    }
    return std::nullopt;
}

bool CreateMeta(sqlite3* db)
{
    return sqlite3_exec(db,
                        "CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value BLOB "
                        "NOT NULL)",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Another process's transaction makes every statement wait here instead of failing at once.
int WaitWhileBusy(void* context, int attempt)
{
    using namespace std::chrono;
    auto& busy = *static_cast<StoreBusyWait*>(context);
    const auto now = steady_clock::now();
    if (attempt == 0) {
        busy.since = now;
        busy.told = false;
    }
    const auto waited = duration_cast<milliseconds>(now - busy.since);
    if (busy.wait.limit && waited >= *busy.wait.limit)
        return 0;
    if (!busy.told && waited >= seconds(1)) {
        busy.told = true;
        if (busy.wait.waiting)
            busy.wait.waiting(busy.path);
    }
    std::this_thread::sleep_for(attempt < 20 ? milliseconds(5) : milliseconds(50));
    return 1;
}

sqlite3* OpenFile(const std::filesystem::path& path, StoreBusyWait& busy)
{
    sqlite3* db = nullptr;
    const int status =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (status != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_handler(db, WaitWhileBusy, &busy);
    // The judge URL may carry credentials, and the facts say which proxies a user relies on:
    // readable by the owner only, like the settings file. SQLite gives its journal the same.
    std::error_code error;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
    return db;
}

// Whether the file header says the database keeps a write-ahead log.
bool InWalMode(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    char header[20] = {};
    return file.read(header, sizeof header) && header[18] == 2 && header[19] == 2;
}

// A path as an SQLite URI's path: '%', '?' and '#' would otherwise end or escape it.
std::string UriPath(const std::filesystem::path& path)
{
    std::string uri = "file:";
    for (const char c : path.string()) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri;
}

std::filesystem::path AsideName(const std::filesystem::path& path)
{
    std::filesystem::path aside = path;
    aside += ".bad";
    std::error_code error;
    for (int n = 1; std::filesystem::exists(aside, error); ++n) {
        aside = path;
        aside += ".bad." + std::to_string(n);
    }
    return aside;
}

} // namespace

StoreDatabase::StoreDatabase(sqlite3* db, std::unique_ptr<StoreBusyWait> busy,
                             std::filesystem::path path)
    : db_(db)
    , busy_(std::move(busy))
    , path_(std::move(path))
{
}

StoreDatabase::~StoreDatabase()
{
    if (writeAhead_ || wrote_) {
        // Only the last connection can leave the log; while another one is open it stays, and
        // that one's close leaves it. A connection that only read changes nothing.
        sqlite3_busy_handler(db_, nullptr, nullptr);
        sqlite3_exec(db_, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db_);
}

bool StoreDatabase::UseWriteAheadLog()
{
    const std::lock_guard guard(lock_);
    if (writeAhead_)
        return true;
    Statement mode(db_, "PRAGMA journal_mode = WAL");
    if (!mode.Valid() || mode.Step() != SQLITE_ROW || mode.Text(0) != "wal")
        return false;
    writeAhead_ = true;
    return sqlite3_exec(db_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::unique_ptr<StoreDatabase> StoreDatabase::Open(const std::filesystem::path& path,
                                                   std::string& note, StoreWait wait)
{
    note.clear();
    const auto connect = [&]() -> std::unique_ptr<StoreDatabase> {
        auto busy = std::make_unique<StoreBusyWait>(StoreBusyWait{wait, path});
        sqlite3* db = OpenFile(path, *busy);
        if (!db)
            return nullptr;
        return std::unique_ptr<StoreDatabase>(new StoreDatabase(db, std::move(busy), path));
    };
    auto store = connect();
    if (!store) {
        note = "the database " + path.string() + " cannot be opened";
        return nullptr;
    }
    std::string why;
    std::optional<Trouble> trouble = CheckReadable(store->db_, why);
    if (!trouble) {
        if (CreateMeta(store->db_) && store->LoadSalt())
            return store;
        why = sqlite3_errmsg(store->db_);
        trouble = TroubleOf(sqlite3_extended_errcode(store->db_));
    }
    store.reset();
    if (*trouble == Trouble::Busy) {
        note = "the database " + path.string() + " is in use by another process";
        return nullptr;
    }
    if (*trouble != Trouble::Damaged) {
        note = "the database " + path.string() + " cannot be used (" + why + ")";
        return nullptr;
    }

    std::error_code error;
    const std::filesystem::path aside = AsideName(path);
    std::filesystem::rename(path, aside, error);
    if (error) {
        note = "the database " + path.string() + " is damaged (" + why +
               ") and cannot be moved aside: " + error.message();
        return nullptr;
    }
    // A journal or log of the damaged file belongs to it, never to the fresh one.
    for (const char* suffix : {"-journal", "-wal"}) {
        std::filesystem::path journal = path;
        journal += suffix;
        std::filesystem::path journalAside = aside;
        journalAside += suffix;
        if (std::filesystem::exists(journal, error))
            std::filesystem::rename(journal, journalAside, error);
    }
    note = "the database " + path.string() + " could not be read (" + why + "); it was kept as " +
           aside.string() + " and a fresh one was started";

    store = connect();
    if (!store || !CreateMeta(store->db_)) {
        note = "the database " + path.string() + " cannot be created" +
               (store ? std::string(": ") + sqlite3_errmsg(store->db_) : std::string());
        return nullptr;
    }
    if (!store->LoadSalt()) {
        note = "the database " + path.string() + " cannot be written";
        return nullptr;
    }
    return store;
}

std::unique_ptr<StoreDatabase> StoreDatabase::OpenToRead(const std::filesystem::path& path,
                                                         std::string& note, StoreWait wait)
{
    note.clear();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return nullptr;
    std::filesystem::path log = path;
    log += "-wal";
    // A reading connection to a database in WAL mode makes the log and its index when they are
    // missing, and leaves them behind. Without a log no writer is at work, and the file alone is
    // the whole database: read as immutable, nothing is made. Any other case reads under the
    // ordinary shared locks, which create nothing (a writer's log is there already).
    const bool immutable = InWalMode(path) && !std::filesystem::exists(log, error);
    const std::string uri = UriPath(path) + (immutable ? "?immutable=1" : "");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        note = "the database " + path.string() + " cannot be read (" + sqlite3_errmsg(db) + ")";
        sqlite3_close(db);
        return nullptr;
    }
    auto busy = std::make_unique<StoreBusyWait>(StoreBusyWait{std::move(wait), path});
    sqlite3_busy_handler(db, WaitWhileBusy, busy.get());
    std::unique_ptr<StoreDatabase> store(new StoreDatabase(db, std::move(busy), path));
    store->readOnly_ = true;
    // No salt: nothing was ever stored by entry, so there is nothing to read.
    if (!store->ReadSalt())
        return nullptr;
    return store;
}

bool StoreDatabase::ReadSalt()
{
    Statement read(db_, "SELECT value FROM meta WHERE name = 'key-salt'");
    if (read.Valid() && read.Step() == SQLITE_ROW)
        salt_ = read.Text(0);
    return !salt_.empty();
}

bool StoreDatabase::LoadSalt()
{
    {
        Statement read(db_, "SELECT value FROM meta WHERE name = 'key-salt'");
        if (read.Valid() && read.Step() == SQLITE_ROW) {
            salt_ = read.Text(0);
            return !salt_.empty();
        }
    }
    std::array<unsigned char, 16> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        return false;
    salt_ = Hex(random.data(), random.size());
    Statement write(db_, "INSERT OR IGNORE INTO meta (name, value) VALUES ('key-salt', ?1)");
    if (!write.Valid() || write.Bind(1, salt_).Step() != SQLITE_DONE)
        return false;
    Statement version(db_, "PRAGMA user_version = " + std::to_string(kSchemaVersion));
    version.Step();
    // Another process may have won the race to make the salt: take what is stored.
    Statement again(db_, "SELECT value FROM meta WHERE name = 'key-salt'");
    if (again.Valid() && again.Step() == SQLITE_ROW)
        salt_ = again.Text(0);
    return !salt_.empty();
}

std::string StoreDatabase::EntryKey(const ProxyServer& entry) const
{
    return KeyText(KeyNumber(entry));
}

std::string StoreDatabase::KeyText(std::int64_t number)
{
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(number) >> (56 - 8 * i));
    return Hex(bytes, sizeof bytes);
}

std::optional<std::int64_t> StoreDatabase::KeyNumberOf(std::string_view key)
{
    if (key.size() < 16)
        return std::nullopt;
    std::uint64_t id = 0;
    for (const char digit : key.substr(0, 16)) {
        int value = 0;
        if (digit >= '0' && digit <= '9')
            value = digit - '0';
        else if (digit >= 'a' && digit <= 'f')
            value = digit - 'a' + 10;
        else
            return std::nullopt;
        id = id << 4 | static_cast<std::uint64_t>(value);
    }
    return static_cast<std::int64_t>(id);
}

std::int64_t StoreDatabase::KeyNumber(const ProxyServer& entry) const
{
    // An import marks a million entries: one buffer and one context for each thread's keys.
    thread_local std::string fields;
    thread_local DigestContext digesting;
    fields.assign(salt_);
    AppendNumberField(fields, entry.address);
    AppendNumberField(fields, entry.port);
    AppendField(fields, entry.type);
    AppendField(fields, entry.user);
    AppendField(fields, entry.password);
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int size = 0;
    EVP_MD_CTX* context = digesting.context;
    if (!context || EVP_DigestInit_ex2(context, Sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context, fields.data(), fields.size()) != 1 ||
        EVP_DigestFinal_ex(context, digest, &size) != 1)
        EVP_Digest(fields.data(), fields.size(), digest, &size, EVP_sha256(), nullptr);
    std::uint64_t id = 0;
    for (int i = 0; i < 8; ++i)
        id = id << 8 | digest[i];
    return static_cast<std::int64_t>(id);
}

bool StoreDatabase::Exec(std::string_view sql)
{
    const std::lock_guard guard(lock_);
    return sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool StoreDatabase::InTransaction(const std::function<bool(sqlite3*)>& work)
{
    const std::lock_guard guard(lock_);
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    if (work(db_) && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        wrote_ = true;
        return true;
    }
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

Statement::Statement(sqlite3* db, std::string_view sql)
{
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

Statement::~Statement()
{
    sqlite3_finalize(statement_);
}

Statement& Statement::Bind(int index, std::string_view text)
{
    if (statement_)
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::Bind(int index, std::int64_t value)
{
    if (statement_)
        sqlite3_bind_int64(statement_, index, value);
    return *this;
}

int Statement::Step()
{
    return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE;
}

std::string Statement::Text(int column) const
{
    const auto* text = sqlite3_column_text(statement_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                : std::string();
}

std::int64_t Statement::Int(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

} // namespace tessival
