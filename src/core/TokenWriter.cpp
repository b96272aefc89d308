#include "core/TokenWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tessival {

namespace {

// The longest number a field holds, its sign and the separator after it.
constexpr std::size_t kNumberRoom = 24;

char* PutNumber(char* at, std::uint64_t magnitude, bool negative)
{
    if (negative)
        *at++ = '-';
    return std::to_chars(at, at + 20, magnitude).ptr;
}

char* PutInt(char* at, std::int32_t value)
{
    const std::int64_t wide = value;
    return PutNumber(at, static_cast<std::uint64_t>(wide < 0 ? -wide : wide), wide < 0);
}

char* PutBytes(char* at, std::string_view bytes)
{
    if (!bytes.empty())
        std::memcpy(at, bytes.data(), bytes.size());
    return at + bytes.size();
}

char* PutLineEnd(char* at)
{
    *at++ = '\r';
    *at++ = '\n';
    return at;
}

} // namespace

void TokenWriter::Grow(std::size_t count)
{
    bytes_.resize(std::max({bytes_.size() * 2, used_ + count, std::size_t{256}}));
}

std::string TokenWriter::TakeBytes()
{
    bytes_.resize(used_);
    used_ = 0;
    return std::move(bytes_);
}

void TokenWriter::Int(std::int32_t value)
{
    char* at = PutInt(Room(kNumberRoom), value);
    *at++ = ' ';
    Commit(at);
}

void TokenWriter::UInt(std::uint32_t value)
{
    char* at = PutNumber(Room(kNumberRoom), value, false);
    *at++ = ' ';
    Commit(at);
}

void TokenWriter::UShort(std::uint16_t value)
{
    UInt(value);
}

void TokenWriter::Double(double value)
{
    constexpr std::size_t kLongest = 32;
    char* at = Room(kLongest + 1);
    at = std::to_chars(at, at + kLongest, value, std::chars_format::general, 6).ptr;
    *at++ = ' ';
    Commit(at);
}

void TokenWriter::CountLine(std::uint32_t count)
{
    Commit(PutLineEnd(PutNumber(Room(kNumberRoom + 1), count, false)));
    LineEnded();
}

void TokenWriter::Raw(std::string_view bytes)
{
    if (!sink_) {
        Commit(PutBytes(Room(bytes.size()), bytes));
        return;
    }
    Spill();
    sinkFailed_ = sinkFailed_ || !sink_(bytes);
}

void TokenWriter::Reserve(std::size_t bytes)
{
    if (!sink_ && bytes > bytes_.size())
        bytes_.resize(bytes);
}

void TokenWriter::SpillTo(std::function<bool(std::string_view)> sink, std::size_t chunk)
{
    sink_ = std::move(sink);
    chunk_ = chunk;
    if (bytes_.size() < chunk + 4096)
        bytes_.resize(chunk + 4096);
}

bool TokenWriter::Finish()
{
    if (sink_)
        Spill();
    return !sinkFailed_;
}

void TokenWriter::LineEnded()
{
    if (sink_ && used_ >= chunk_)
        Spill();
}

void TokenWriter::Spill()
{
    if (used_ > 0 && !sinkFailed_)
        sinkFailed_ = !sink_(Bytes());
    used_ = 0;
}

// The length and a space; then the bytes and a space when there are any, or always.
char* TokenWriter::Text(std::string_view text, bool spaceAfterEmpty)
{
    char* at = PutInt(Room(kNumberRoom + text.size() + 1), static_cast<std::int32_t>(text.size()));
    *at++ = ' ';
    if (!text.empty() || spaceAfterEmpty) {
        at = PutBytes(at, text);
        *at++ = ' ';
    }
    return at;
}

void TokenWriter::SettingsText(std::string_view text)
{
    Commit(Text(text, true));
}

void TokenWriter::CountedText(std::string_view text)
{
    Commit(Text(text, false));
}

void TokenWriter::ClosingText(std::string_view text)
{
    char* at = PutNumber(Room(kNumberRoom + text.size() + 3), text.size(), false);
    if (!text.empty()) {
        *at++ = ' ';
        at = PutBytes(at, text);
    }
    Commit(PutLineEnd(at));
    LineEnded();
}

} // namespace tessival
