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
    void LineEnded();
    void Spill();

    std::string bytes_; // the buffer: its first used_ bytes are written
    std::size_t used_ = 0;
    std::function<bool(std::string_view)> sink_;
    std::size_t chunk_ = 0;
    bool sinkFailed_ = false;
};

} // namespace tessival
