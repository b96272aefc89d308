#pragma once

#include "core/TextFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tessival {

// The longest number a field holds, its sign and the separator after it.
inline constexpr std::size_t kTokenNumberRoom = 24;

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

    // Fields written one after the other into room taken once for all of them (each record of
    // a large list); each returns the writer of the next field. Done or ClosingText keeps them.
    class Fields final {
    public:
        Fields& Int(std::int32_t value);
        Fields& UInt(std::uint32_t value);
        Fields& Double(double value);
        Fields& SettingsText(std::string_view text) { return Text(text, true); }
        Fields& CountedText(std::string_view text) { return Text(text, false); }
        void ClosingText(std::string_view text);
        void Done() { writer_.Commit(at_); }

    private:
        friend class TokenWriter;
        Fields(TokenWriter& writer, char* at)
            : writer_(writer)
            , at_(at)
        {
        }
        Fields& Text(std::string_view text, bool spaceAfterEmpty);

        TokenWriter& writer_;
        char* at_;
    };
    // Room for fields of at most `most` bytes in all (see kTokenNumberRoom and kDouble6gRoom).
    Fields Reserve(std::size_t most) { return Fields(*this, Room(most)); }

    // Bytes already in this encoding, written as they are.
    void Raw(std::string_view bytes);
    // Room for this many bytes in all, taken at once (without a sink only).
    void ReserveTotal(std::size_t bytes);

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
    static char* PutInt(char* at, std::int32_t value);
    static char* PutBytes(char* at, std::string_view bytes)
    {
        if (!bytes.empty())
            std::memcpy(at, bytes.data(), bytes.size());
        return at + bytes.size();
    }
    static char* PutLineEnd(char* at)
    {
        *at++ = '\r';
        *at++ = '\n';
        return at;
    }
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

inline char* TokenWriter::PutInt(char* at, std::int32_t value)
{
    if (value < 0)
        *at++ = '-';
    const std::int64_t wide = value;
    return PutDecimal(at, static_cast<std::uint64_t>(wide < 0 ? -wide : wide));
}

inline TokenWriter::Fields& TokenWriter::Fields::Int(std::int32_t value)
{
    at_ = PutInt(at_, value);
    *at_++ = ' ';
    return *this;
}

inline TokenWriter::Fields& TokenWriter::Fields::UInt(std::uint32_t value)
{
    at_ = PutDecimal(at_, value);
    *at_++ = ' ';
    return *this;
}

inline TokenWriter::Fields& TokenWriter::Fields::Double(double value)
{
    at_ = PutDouble6g(at_, value);
    *at_++ = ' ';
    return *this;
}

// The length and a space; then the bytes and a space when there are any, or always.
inline TokenWriter::Fields& TokenWriter::Fields::Text(std::string_view text, bool spaceAfterEmpty)
{
    at_ = PutInt(at_, static_cast<std::int32_t>(text.size()));
    *at_++ = ' ';
    if (!text.empty() || spaceAfterEmpty) {
        at_ = PutBytes(at_, text);
        *at_++ = ' ';
    }
    return *this;
}

inline void TokenWriter::Fields::ClosingText(std::string_view text)
{
    at_ = PutDecimal(at_, text.size());
    if (!text.empty()) {
        *at_++ = ' ';
        at_ = PutBytes(at_, text);
    }
    writer_.Commit(PutLineEnd(at_));
    writer_.LineEnded();
}

inline void TokenWriter::Int(std::int32_t value)
{
    Reserve(kTokenNumberRoom).Int(value).Done();
}

inline void TokenWriter::UInt(std::uint32_t value)
{
    Reserve(kTokenNumberRoom).UInt(value).Done();
}

inline void TokenWriter::UShort(std::uint16_t value)
{
    UInt(value);
}

inline void TokenWriter::Double(double value)
{
    Reserve(kDouble6gRoom + 1).Double(value).Done();
}

inline void TokenWriter::SettingsText(std::string_view text)
{
    Reserve(kTokenNumberRoom + text.size() + 1).SettingsText(text).Done();
}

inline void TokenWriter::CountedText(std::string_view text)
{
    Reserve(kTokenNumberRoom + text.size() + 1).CountedText(text).Done();
}

inline void TokenWriter::ClosingText(std::string_view text)
{
    Reserve(kTokenNumberRoom + text.size() + 3).ClosingText(text);
}

} // namespace tessival
