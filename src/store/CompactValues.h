#pragma once

// How the tables keep the texts a check repeats for thousands of entries: a reason as the number
// of its one row in the reasons table, a known word (a level, a target's outcome) as its place
// in a short list, an IPv4 address as a number. Any other text is kept as it is, so nothing is
// lost; the columns have no type, so a number and a text both fit.

#include "store/StoreDatabase.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tessival {

// The reasons table, and the entries' ids: small numbers given in the order entries are first
// written, so that a run's batch (neighbours in the list) touches neighbouring rows of every
// table keyed by them, and the key number (StoreDatabase::KeyNumber) is stored once.
bool CreateSharedTables(StoreDatabase& store);

// The ids of entries inside one transaction on `db`.
class EntryIds final {
public:
    explicit EntryIds(sqlite3* db);
    bool Valid() const { return find_.Valid() && add_.Valid(); }
    // The id of the entry with this key number; 0 when it has none.
    std::int64_t Find(std::int64_t keyNumber);
    // The same, made when it has none; 0 when the table cannot be written.
    std::int64_t Make(std::int64_t keyNumber);

private:
    Statement find_;
    Statement add_;
};

// The numbers of reasons inside one transaction on `db`; each text is looked up once.
class ReasonNumbers final {
public:
    explicit ReasonNumbers(sqlite3* db);
    bool Valid() const { return find_.Valid() && add_.Valid(); }
    // 0 for no reason; nothing when the table cannot be written.
    std::optional<std::int64_t> Number(const std::string& reason);

private:
    Statement find_;
    Statement add_;
    std::unordered_map<std::string, std::int64_t> known_;
};

// Every reason by its number (0: none).
std::unordered_map<std::int64_t, std::string> ReadReasons(sqlite3* db);
// The text of a reason column (a number from ReasonNumbers, or an older row's text).
std::string ReasonOfColumn(const Statement& read, int column,
                           const std::unordered_map<std::int64_t, std::string>& reasons);

// A word as its place among `words` (the first, usually "", as NULL), any other as text.
using Words = std::span<const std::string_view>;
void BindWord(Statement& write, int index, std::string_view text, Words words);
std::string WordOfColumn(const Statement& read, int column, Words words);

inline constexpr std::array<std::string_view, 4> kLevelWords = {"", "transparent", "anonymous",
                                                                "elite"};
inline constexpr std::array<std::string_view, 3> kTargetWords = {"", "passed", "failed"};

// A dotted IPv4 address as its number, "" as NULL, anything else as text.
void BindAddress(Statement& write, int index, const std::string& address);
std::string AddressOfColumn(const Statement& read, int column);

} // namespace tessival
