#pragma once

#include <cstdint>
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
    void Raw(std::string_view bytes) { bytes_ += bytes; }
    void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }

    const std::string& Bytes() const { return bytes_; }
    std::string TakeBytes() { return std::move(bytes_); }

private:
    void Number(std::uint64_t magnitude, bool negative);

    std::string bytes_;
};

} // namespace tessival
