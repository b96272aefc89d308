#pragma once

#include "core/ProxyServer.h"

#include <cstdint>
#include <string_view>

namespace tessival {

// One entry's fields as views, for callers that already hold the texts somewhere (a file being
// read) and would only copy them twice through a ProxyServer.
struct ProxyFields {
    std::int32_t ticked = 0;
    std::string_view type;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    std::string_view user;
    std::string_view password;
    double time = 0.0;
    ProxyStatus status = ProxyStatus::NotChecked;
    std::string_view remark;
};

ProxyFields FieldsOf(const ProxyServer& entry);

// How the list holds an entry: 32 bytes, plus one allocation only when it has a user, a
// password, a remark or a type outside the choosers' five. A million entries fit in tens of
// megabytes instead of the quarter gigabyte four std::string members take.
class StoredEntry final {
public:
    explicit StoredEntry(const ProxyFields& fields);
    StoredEntry(const StoredEntry& other);
    StoredEntry(StoredEntry&& other) noexcept;
    StoredEntry& operator=(const StoredEntry& other);
    StoredEntry& operator=(StoredEntry&& other) noexcept;
    ~StoredEntry();

    std::string_view Type() const;
    std::string_view User() const { return Text(kUser); }
    std::string_view Password() const { return Text(kPassword); }
    std::string_view Remark() const { return Text(kRemark); }

    ProxyFields Fields() const;
    ProxyServer ToServer() const;
    // The key fields are kept; only the remark is replaced.
    void SetRemark(std::string_view remark);

private:
    enum TextSlot { kType = 0, kUser, kPassword, kRemark, kSlots };

    std::string_view Text(TextSlot slot) const;
    void StoreTexts(std::string_view type, std::string_view user, std::string_view password,
                    std::string_view remark);

    // The members in an order that leaves no padding.
public:
    double time = 0.0;

private:
    // The four lengths, then the bytes of the texts one after the other; null when all are empty.
    char* texts_ = nullptr;

public:
    std::uint32_t address = 0;
    ProxyStatus status = ProxyStatus::NotChecked;
    std::int32_t ticked = 0;
    std::uint16_t port = 0;

private:
    std::uint16_t knownType_ = 0; // index into kProxyTypes; 0xFFFF: the type is in texts_
};

static_assert(sizeof(StoredEntry) <= 32);

bool SameKey(const StoredEntry& stored, const ProxyFields& fields);
std::size_t KeyHash(const ProxyFields& fields);
std::size_t KeyHash(const StoredEntry& stored);

} // namespace tessival
