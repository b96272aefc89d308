#pragma once

// Entries whose type the text they came from did not give (a bare "a.b.c.d:port"): they carry
// the default type until a check finds the type that works, so the list marks them.
//
// An import of a million bare lines marks a million entries, so the marks are kept as runs of
// key numbers, one row per import (see KeyRuns.h), not one row per entry.

#include "store/StoreDatabase.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessival {

// Creates the table, and moves the marks of an older database's one-row-per-entry table in.
bool CreateTypeMarksTable(StoreDatabase& store);

// Each in one transaction; false when the write failed.
bool MarkTypeUnknown(StoreDatabase& store, std::span<const ProxyServer> entries);
bool ForgetTypeUnknown(StoreDatabase& store, std::span<const ProxyServer> entries);

// The entries marked "type unknown" as the database held them when read.
class TypeMarkSnapshot final {
public:
    TypeMarkSnapshot() = default;

    // The marks beside the settings file of `home`; a folder without a database has none.
    static TypeMarkSnapshot Read(const std::filesystem::path& home, std::string& note,
                                 StoreWait wait = {});
    // The marks `store` holds now; null reads as none.
    static TypeMarkSnapshot Read(std::shared_ptr<StoreDatabase> store);

    bool Marked(const ProxyServer& entry) const;
    bool Empty() const { return keys_.empty(); }
    std::size_t Count() const { return keys_.size(); }

private:
    std::shared_ptr<StoreDatabase> store_; // keys the entries as the database does
    std::vector<std::uint64_t> keys_;      // sorted
};

// The marks of one import, each entry hashed as it comes (on a second thread, see KeyHashing.h),
// so that a million bare entries are never held twice; the database of `home` is opened at the
// first (created if need be).
class KeyHashing;

class UnknownTypeMarks final {
public:
    UnknownTypeMarks(std::filesystem::path home, StoreWait wait = {});
    ~UnknownTypeMarks();
    UnknownTypeMarks(const UnknownTypeMarks&) = delete;
    UnknownTypeMarks& operator=(const UnknownTypeMarks&) = delete;

    // Nothing is kept when `check.detect-type` is off.
    void Add(const ProxyServer& entry);
    // Writes the marks and forgets those of `settled` (see TypeSettling.h). False, with `note`
    // saying why, when the database could not be had or written.
    bool Write(std::span<const ProxyServer> settled, std::string& note);

private:
    bool Open(std::string& note);

    std::filesystem::path home_;
    StoreWait wait_;
    std::unique_ptr<StoreDatabase> store_;
    bool tried_ = false;
    bool detect_ = false;
    std::string note_; // why the database could not be opened
    std::unique_ptr<KeyHashing> hashing_;
};

// What the list shows of an entry whose type is not known yet.
inline constexpr std::string_view kTypeUnknownText = "type unknown";

// The entries an import or download added without a type, marked when `check.detect-type` is
// on in the database of `home` (which is then created if need be); and the marks of the
// entries a typed line settled (see TypeSettling.h) forgotten, with their stale facts. Nothing
// when there are none or the option is off; otherwise false, with `note` saying why, when the
// database could not be written.
bool MarkUnknownTypes(const std::filesystem::path& home, std::span<const ProxyServer> entries,
                      std::string& note, StoreWait wait = {});
bool MarkUnknownTypes(const std::filesystem::path& home, std::span<const ProxyServer> entries,
                      std::span<const ProxyServer> settled, std::string& note, StoreWait wait = {});

} // namespace tessival
