#include "core/TokenWriter.h"

#include <charconv>

namespace tessival {

namespace {
constexpr std::string_view kLineEnd = "\r\n";
}

void TokenWriter::Number(std::uint64_t magnitude, bool negative)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, magnitude);
    if (negative)
        bytes_ += '-';
    bytes_.append(digits, result.ptr);
}

void TokenWriter::Int(std::int32_t value)
{
    const std::int64_t wide = value;
    Number(static_cast<std::uint64_t>(wide < 0 ? -wide : wide), wide < 0);
    bytes_ += ' ';
}

void TokenWriter::UInt(std::uint32_t value)
{
    Number(value, false);
    bytes_ += ' ';
}

void TokenWriter::UShort(std::uint16_t value)
{
    UInt(value);
}

void TokenWriter::Double(double value)
{
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    bytes_.append(text, result.ptr);
    bytes_ += ' ';
}

void TokenWriter::CountLine(std::uint32_t count)
{
    Number(count, false);
    bytes_ += kLineEnd;
    LineEnded();
}

void TokenWriter::Raw(std::string_view bytes)
{
    if (!sink_) {
        bytes_ += bytes;
        return;
    }
    Spill();
    sinkFailed_ = sinkFailed_ || !sink_(bytes);
}

void TokenWriter::Reserve(std::size_t bytes)
{
    if (!sink_)
        bytes_.reserve(bytes);
}

void TokenWriter::SpillTo(std::function<bool(std::string_view)> sink, std::size_t chunk)
{
    sink_ = std::move(sink);
    chunk_ = chunk;
    bytes_.reserve(chunk + 4096);
}

bool TokenWriter::Finish()
{
    if (sink_)
        Spill();
    return !sinkFailed_;
}

void TokenWriter::LineEnded()
{
    if (sink_ && bytes_.size() >= chunk_)
        Spill();
}

void TokenWriter::Spill()
{
    if (!bytes_.empty() && !sinkFailed_)
        sinkFailed_ = !sink_(bytes_);
    bytes_.clear();
}

void TokenWriter::SettingsText(std::string_view text)
{
    Int(static_cast<std::int32_t>(text.size()));
    bytes_ += text;
    bytes_ += ' ';
}

void TokenWriter::CountedText(std::string_view text)
{
    Int(static_cast<std::int32_t>(text.size()));
    if (!text.empty()) {
        bytes_ += text;
        bytes_ += ' ';
    }
}

void TokenWriter::ClosingText(std::string_view text)
{
    Number(text.size(), false);
    if (!text.empty()) {
        bytes_ += ' ';
        bytes_ += text;
    }
    bytes_ += kLineEnd;
    LineEnded();
}

} // namespace tessival
