/*
 * Packs one proxy entry into a small object: the numbers inline, and the type, user, password and
 * remark in one malloc'd block of four uint32 lengths followed by the text bytes. A type equal to
 * an entry of kProxyTypes is kept as its index instead, so an entry with a common type and no
 * other texts needs no block. Copies rebuild the block through StoreTexts. Moves hand the pointer
 * over and null the source. The key functions hash and compare address, port, type, user and
 * password as views without building strings.
 */
#include "core/StoredEntry.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace tessival {

namespace {

constexpr std::uint16_t kNoKnownType = 0xFFFF;

// Linear search over kProxyTypes; the result is the index stored in knownType_, or kNoKnownType
// when the text matches none.
std::uint16_t KnownTypeIndex(std::string_view type)
{
    for (std::size_t i = 0; i < kProxyTypes.size(); ++i) {
        if (kProxyTypes[i] == type)
            return static_cast<std::uint16_t>(i);
    }
    return kNoKnownType;
}

std::size_t Mix(std::size_t hash, std::size_t value)
{
    // Multiplying by a large odd constant after the XOR spreads each input bit over the higher
    // bits of the result.
    return (hash ^ value) * 0x9E3779B97F4A7C15ull;
}

std::size_t KeyHashOf(std::uint32_t address, std::uint16_t port, std::string_view type,
                      std::string_view user, std::string_view password)
{
    const std::hash<std::string_view> text;
    std::size_t hash = Mix((std::size_t{address} << 16) | port, text(type));
    // Most entries carry neither: no hashing of empty texts.
    if (!user.empty() || !password.empty())
        hash = Mix(Mix(hash, text(user)), text(password) + 1);
    // Folds high bits down, since the low bits of a product depend only on the low bits of its
    // inputs.
    return hash ^ (hash >> 29);
}

} // namespace

ProxyFields FieldsOf(const ProxyServer& entry)
{
    return {entry.ticked,   entry.type, entry.address, entry.port,  entry.user,
            entry.password, entry.time, entry.status,  entry.remark};
}

StoredEntry::StoredEntry(const ProxyFields& fields)
    : time(fields.time)
    , address(fields.address)
    , status(fields.status)
    , ticked(fields.ticked)
    , port(fields.port)
{
    StoreTexts(fields.type, fields.user, fields.password, fields.remark);
}

StoredEntry::StoredEntry(const StoredEntry& other)
    : time(other.time)
    , address(other.address)
    , status(other.status)
    , ticked(other.ticked)
    , port(other.port)
{
    StoreTexts(other.Type(), other.User(), other.Password(), other.Remark());
}

StoredEntry::StoredEntry(StoredEntry&& other) noexcept
    : time(other.time)
    , texts_(other.texts_)
    , address(other.address)
    , status(other.status)
    , ticked(other.ticked)
    , port(other.port)
    , knownType_(other.knownType_)
{
    // The source keeps its numbers but no texts: its User, Password and Remark become empty, as
    // does its Type when that was held in the block.
    other.texts_ = nullptr;
}

StoredEntry& StoredEntry::operator=(const StoredEntry& other)
{
    // Building the copy first means a failed allocation throws before *this is touched; the
    // move-assign then only swaps pointers.
    if (this != &other)
        *this = StoredEntry(other);
    return *this;
}

StoredEntry& StoredEntry::operator=(StoredEntry&& other) noexcept
{
    if (this != &other) {
        // The own block is freed before it is overwritten, since ownership of other's block is
        // taken without copying.
        std::free(texts_);
        time = other.time;
        address = other.address;
        status = other.status;
        ticked = other.ticked;
        port = other.port;
        texts_ = other.texts_;
        knownType_ = other.knownType_;
        other.texts_ = nullptr;
    }
    return *this;
}

StoredEntry::~StoredEntry()
{
    std::free(texts_);
}

void StoredEntry::StoreTexts(std::string_view type, std::string_view user,
                             std::string_view password, std::string_view remark)
{
    // A known type is kept as its index and dropped from the texts, so it takes no bytes in the
    // block.
    knownType_ = KnownTypeIndex(type);
    if (knownType_ != kNoKnownType)
        type = {};
    char* old = texts_;
    texts_ = nullptr;
    const std::string_view parts[kSlots] = {type, user, password, remark};
    std::size_t bytes = 0;
    for (const std::string_view part : parts)
        bytes += part.size();
    // When all four texts are empty no block is allocated and texts_ stays null, which Text reads
    // as four empty strings.
    if (bytes > 0) {
        // The header is 16 bytes. Example: known type, user "bob", password "pw", no remark gives
        // a 21-byte block with lengths 0, 3, 2, 0 followed by "bobpw".
        constexpr std::size_t kHeader = sizeof(std::uint32_t) * kSlots;
        texts_ = static_cast<char*>(std::malloc(kHeader + bytes));
        // The old block is freed before throwing, so the entry is left with no texts rather than a
        // pointer to freed memory.
        if (!texts_) {
            std::free(old);
            throw std::bad_alloc();
        }
        char* at = texts_ + kHeader;
        for (int slot = 0; slot < kSlots; ++slot) {
            const auto length = static_cast<std::uint32_t>(parts[slot].size());
            std::memcpy(texts_ + slot * sizeof length, &length, sizeof length);
            if (length > 0)
                std::memcpy(at, parts[slot].data(), length);
            at += length;
        }
    }
    // Last: the parts may have been views into the old texts.
    std::free(old);
}

std::string_view StoredEntry::Text(TextSlot slot) const
{
    if (!texts_)
        return {};
    std::uint32_t lengths[kSlots];
    std::memcpy(lengths, texts_, sizeof lengths);
    const char* at = texts_ + sizeof lengths;
    // The offset of a slot is the sum of the lengths before it: in the example, the password
    // starts at 16 + 0 + 3 = 19 and is 2 bytes long.
    for (int i = 0; i < slot; ++i)
        at += lengths[i];
    return {at, lengths[slot]};
}

std::string_view StoredEntry::Type() const
{
    // The index wins over the block; a known type always has an empty type slot in the block.
    return knownType_ != kNoKnownType ? kProxyTypes[knownType_] : Text(kType);
}

ProxyFields StoredEntry::Fields() const
{
    return {ticked, Type(), address, port, User(), Password(), time, status, Remark()};
}

ProxyServer StoredEntry::ToServer() const
{
    ProxyServer entry;
    entry.ticked = ticked;
    entry.type = Type();
    entry.address = address;
    entry.port = port;
    entry.user = User();
    entry.password = Password();
    entry.time = time;
    entry.status = status;
    entry.remark = Remark();
    return entry;
}

void StoredEntry::SetRemark(std::string_view remark)
{
    // The whole block is rebuilt; passing views into the current block works only because
    // StoreTexts frees the old block last.
    StoreTexts(Type(), User(), Password(), remark);
}

bool SameKey(const StoredEntry& stored, const ProxyFields& fields)
{
    // Ticked, time, status and remark are not part of the key.
    return stored.address == fields.address && stored.port == fields.port &&
           stored.Type() == fields.type && stored.User() == fields.user &&
           stored.Password() == fields.password;
}

std::size_t KeyHash(const ProxyFields& fields)
{
    return KeyHashOf(fields.address, fields.port, fields.type, fields.user, fields.password);
}

std::size_t KeyHash(const StoredEntry& stored)
{
    // Both overloads hash the type text, so an entry stored with a type index hashes the same as
    // the same key given as ProxyFields.
    return KeyHashOf(stored.address, stored.port, stored.Type(), stored.User(), stored.Password());
}

} // namespace tessival
