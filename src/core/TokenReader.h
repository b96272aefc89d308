#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessival {

// Reads the token encoding from bytes held in memory, at a position that blocks share.
// It never reads outside the bytes and never trusts a length: a number out of its range, a
// negative length or one that runs past the end is unreadable. The first unreadable field
// stops the reader for good, so a truncated file yields what came before it and nothing else.
class TokenReader final {
public:
    explicit TokenReader(std::string_view bytes)
        : bytes_(bytes)
    {
    }

    std::optional<std::int32_t> Int();
    std::optional<std::uint32_t> UInt();
    std::optional<std::uint16_t> UShort();
    std::optional<double> Double();

    // Length, one byte skipped, then that many bytes, also when the length is 0.
    std::optional<std::string> SettingsText();
    // Length; when above 0, one byte skipped, then that many bytes.
    std::optional<std::string> CountedText();
    // The same, as a view into the bytes: no copy for a caller that copies anyway.
    std::optional<std::string_view> CountedView();

    std::size_t Position() const { return position_; }
    // Moves on to a position a caller has read past by other means.
    void SkipTo(std::size_t position)
    {
        position_ = position < bytes_.size() ? position : bytes_.size();
    }
    std::size_t Remaining() const { return bytes_.size() - position_; }
    // Everything the reader reads from, for a caller that reads a known form faster itself.
    std::string_view Bytes() const { return bytes_; }

    bool Failed() const { return failed_; }
    // Whether only white space is left.
    bool AtEnd();

private:
    std::optional<std::string_view> NumberToken();
    std::optional<std::string_view> Text(bool skipAfterEmpty);
    template <typename T>
    std::optional<T> Fail();

    std::string_view bytes_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

} // namespace tessival
