/*
 * Reads white-space-separated numbers and length-prefixed texts from a byte view, advancing one
 * shared position. Every field read goes through NumberToken, which returns nothing once failed_
 * is set. The first refusal therefore makes every later read fail as well, and a caller can test
 * Failed() once at the end.
 */
#include "core/TokenReader.h"

#include "core/TextFormat.h"

#include <charconv>
#include <limits>

namespace tessival {

template <typename T>
std::optional<T> TokenReader::Fail()
{
    // Sticky: nothing in the reader clears failed_.
    failed_ = true;
    return std::nullopt;
}

std::optional<std::string_view> TokenReader::NumberToken()
{
    if (failed_)
        return std::nullopt;
    while (position_ < bytes_.size() && IsSpace(bytes_[position_]))
        ++position_;
    const std::size_t start = position_;
    while (position_ < bytes_.size() && !IsSpace(bytes_[position_]))
        ++position_;
    // No token at all, only white space up to the end, counts as unreadable.
    if (start == position_)
        return Fail<std::string_view>();
    return bytes_.substr(start, position_ - start);
}

namespace {

template <typename T>
std::optional<T> ParseInteger(std::string_view token)
{
    T value{};
    // from_chars refuses a leading '+', a '-' for unsigned types, and values outside T, such as
    // "70000" for uint16. A token with trailing bytes, such as "12x", fails the ptr check.
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec != std::errc() || result.ptr != token.data() + token.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int32_t> TokenReader::Int()
{
    const auto token = NumberToken();
    if (!token)
        return std::nullopt;
    const auto value = ParseInteger<std::int32_t>(*token);
    return value ? value : Fail<std::int32_t>();
}

std::optional<std::uint32_t> TokenReader::UInt()
{
    const auto token = NumberToken();
    if (!token)
        return std::nullopt;
    const auto value = ParseInteger<std::uint32_t>(*token);
    return value ? value : Fail<std::uint32_t>();
}

std::optional<std::uint16_t> TokenReader::UShort()
{
    const auto token = NumberToken();
    if (!token)
        return std::nullopt;
    const auto value = ParseInteger<std::uint16_t>(*token);
    return value ? value : Fail<std::uint16_t>();
}

std::optional<double> TokenReader::Double()
{
    const auto token = NumberToken();
    if (!token)
        return std::nullopt;
    const auto value = ParseDecimalDouble(*token);
    return value ? value : Fail<double>();
}

std::optional<std::string_view> TokenReader::Text(bool skipAfterEmpty)
{
    const auto length = Int();
    if (!length)
        return std::nullopt;
    if (*length < 0)
        return Fail<std::string_view>();
    // An empty counted text has no separator byte to skip, which matches what the writer puts
    // after a zero length.
    if (*length == 0 && !skipAfterEmpty)
        return std::string_view();
    // The bound check subtracts rather than adds, so a huge length cannot overflow. Example: 10
    // bytes, position 4, length 3: 10-4-1 = 5 >= 3, so the separator is at 4, the text is at 5 to
    // 7, and the position ends at 8.
    const std::size_t size = static_cast<std::size_t>(*length);
    // The separating byte, then the text, must both lie inside the bytes.
    if (position_ >= bytes_.size() || bytes_.size() - position_ - 1 < size)
        return Fail<std::string_view>();
    ++position_;
    const std::string_view text = bytes_.substr(position_, size);
    position_ += size;
    return text;
}

std::optional<std::string> TokenReader::SettingsText()
{
    const auto text = Text(true);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::string> TokenReader::CountedText()
{
    const auto text = Text(false);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::string_view> TokenReader::CountedView()
{
    return Text(false);
}

bool TokenReader::AtEnd()
{
    // Also moves the position past the white space it finds.
    while (position_ < bytes_.size() && IsSpace(bytes_[position_]))
        ++position_;
    return position_ == bytes_.size();
}

} // namespace tessival
