#pragma once

#include "core/TextFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tessival {

// Builds the bytes of the list and settings files. Line ends are carriage return plus line feed,
// as the files have always held them, so lists move between platforms unchanged.
class TokenWriter final {
public:
    // Each number is followed by one space.
    void Int(std::int32_t value);
    void UInt(std::uint32_t value);
    void UShort(std::uint16_t value);
    void Double(double value); // "%.6g"

    // A block's count line: the number, then the line end.
    void CountLine(std::uint32_t count);
    // Length, a space, the bytes and a space, even when empty.
    void SettingsText(std::string_view text);
    // Length and a space; then, when not empty, the bytes and a space.
    void CountedText(std::string_view text);
    // A record's last field: the length; when not empty, a space and the bytes; the line end.
    void ClosingText(std::string_view text);

    // Bytes already in this encoding, written as they are.
    void Raw(std::string_view bytes);
    void Reserve(std::size_t bytes);

    // From now on hands the bytes to `sink` each time a line ends with `chunk` bytes or more
    // gathered, and raw bytes straight through: a writer of a large file holds two chunks of
    // it, not all of it. Bytes() then holds only what is not handed over yet. A chunk handed
    // over stays untouched until the sink's next call (the sink may still be writing it);
    // an empty call means the sink is to be done with the last one before it returns.
    void SpillTo(std::function<bool(std::string_view)> sink, std::size_t chunk = 1 << 20);
    // Hands over what is left and waits for the sink; false when the sink refused any of it.
    bool Finish();

    TokenWriter() = default;
    TokenWriter(const TokenWriter&) = delete;
    TokenWriter& operator=(const TokenWriter&) = delete;
    ~TokenWriter();

    std::string_view Bytes() const { return std::string_view(bytes_.data(), used_); }
    std::string TakeBytes();

private:
    // Room for `count` more bytes after the written ones; written bytes are then kept by
    // Commit. Fields are encoded straight into the buffer: a million records would otherwise
    // spend most of their time in a string's appends.
    char* Room(std::size_t count)
    {
        if (bytes_.size() - used_ < count)
            Grow(count);
        return bytes_.data() + used_;
    }
    void Commit(const char* end) { used_ = static_cast<std::size_t>(end - bytes_.data()); }
    void Grow(std::size_t count);
    char* Text(std::string_view text, bool spaceAfterEmpty);
    static char* PutInt(char* at, std::int32_t value);
    void LineEnded()
    {
        if (sink_ && used_ >= chunk_)
            Spill();
    }
    void Spill();

    std::string bytes_;      // the buffer: its first used_ bytes are written
    std::string handedOver_; // the chunk the sink may still be writing
    std::size_t used_ = 0;
    std::function<bool(std::string_view)> sink_;
    std::size_t chunk_ = 0;
    bool sinkFailed_ = false;
    bool sinkBusy_ = false; // handedOver_ or raw bytes not yet known to be written
};

// The field writers are inline: a save of a large list calls them millions of times, and each
// call site then keeps its own branch history for its numbers' lengths.

// The longest number a field holds, its sign and the separator after it.
inline constexpr std::size_t kTokenNumberRoom = 24;

inline char* TokenWriter::PutInt(char* at, std::int32_t value)
{
    if (value < 0)
        *at++ = '-';
    const std::int64_t wide = value;
    return PutDecimal(at, static_cast<std::uint64_t>(wide < 0 ? -wide : wide));
}

inline void TokenWriter::Int(std::int32_t value)
{
    char* at = PutInt(Room(kTokenNumberRoom), value);
    *at++ = ' ';
    Commit(at);
}

inline void TokenWriter::UInt(std::uint32_t value)
{
    char* at = PutDecimal(Room(kTokenNumberRoom), value);
    *at++ = ' ';
    Commit(at);
}

inline void TokenWriter::UShort(std::uint16_t value)
{
    UInt(value);
}

inline void TokenWriter::Double(double value)
{
    char* at = PutDouble6g(Room(kDouble6gRoom + 1), value);
    *at++ = ' ';
    Commit(at);
}

// The length and a space; then the bytes and a space when there are any, or always.
inline char* TokenWriter::Text(std::string_view text, bool spaceAfterEmpty)
{
    char* at =
        PutInt(Room(kTokenNumberRoom + text.size() + 1), static_cast<std::int32_t>(text.size()));
    *at++ = ' ';
    if (!text.empty() || spaceAfterEmpty) {
        if (!text.empty())
            std::memcpy(at, text.data(), text.size());
        at += text.size();
        *at++ = ' ';
    }
    return at;
}

inline void TokenWriter::SettingsText(std::string_view text)
{
    Commit(Text(text, true));
}

inline void TokenWriter::CountedText(std::string_view text)
{
    Commit(Text(text, false));
}

inline void TokenWriter::ClosingText(std::string_view text)
{
    char* at = PutDecimal(Room(kTokenNumberRoom + text.size() + 3), text.size());
    if (!text.empty()) {
        *at++ = ' ';
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    *at++ = '\r';
    *at++ = '\n';
    Commit(at);
    LineEnded();
}

} // namespace tessival
