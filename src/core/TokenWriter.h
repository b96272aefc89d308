#pragma once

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
    // gathered, and raw bytes straight through: a writer of a large file holds one chunk of
    // it, not all of it. Bytes() then holds only what is not handed over yet.
    void SpillTo(std::function<bool(std::string_view)> sink, std::size_t chunk = 1 << 20);
    // Hands over what is left; false when the sink refused any of it.
    bool Finish();

    const std::string& Bytes() const { return bytes_; }
    std::string TakeBytes() { return std::move(bytes_); }

private:
    void Number(std::uint64_t magnitude, bool negative);
    void LineEnded();
    void Spill();

    std::string bytes_;
    std::function<bool(std::string_view)> sink_;
    std::size_t chunk_ = 0;
    bool sinkFailed_ = false;
};

} // namespace tessival
