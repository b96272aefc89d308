#pragma once

// Entries whose type the text they came from did not give (a bare "a.b.c.d:port"): they carry
// the default type until a check finds the type that works, so the list marks them.

#include "store/EntrySnapshot.h"
#include "store/StoreDatabase.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

namespace tessival {

bool CreateTypeMarksTable(StoreDatabase& store);

// Each in one transaction; false when the write failed.
bool MarkTypeUnknown(StoreDatabase& store, std::span<const ProxyServer> entries);
bool ForgetTypeUnknown(StoreDatabase& store, std::span<const ProxyServer> entries);

// The entries marked "type unknown" as the database held them when read.
class TypeMarkSnapshot final : public EntrySnapshot<bool> {
public:
    TypeMarkSnapshot() = default;

    // The marks beside the settings file of `home`; a folder without a database has none.
    static TypeMarkSnapshot Read(const std::filesystem::path& home, std::string& note,
                                 StoreWait wait = {});
    // The marks `store` holds now; null reads as none.
    static TypeMarkSnapshot Read(std::shared_ptr<StoreDatabase> store);

    bool Marked(const ProxyServer& entry) const { return Find(entry) != nullptr; }

private:
    using EntrySnapshot::EntrySnapshot;
};

// What the list shows of an entry whose type is not known yet.
inline constexpr std::string_view kTypeUnknownText = "type unknown";

// The entries an import or download added without a type, marked when `check.detect-type` is
// on in the database of `home` (which is then created if need be). Nothing when there are none
// or the option is off; otherwise false, with `note` saying why, when they could not be marked.
bool MarkUnknownTypes(const std::filesystem::path& home, std::span<const ProxyServer> entries,
                      std::string& note, StoreWait wait = {});

} // namespace tessival
