#include "core/FieldChecks.h"

#include "core/TextFormat.h"

#include <charconv>

namespace tessival {

std::size_t CountCharacters(std::string_view utf8)
{
    std::size_t count = 0;
    for (unsigned char c : utf8)
        count += (c & 0xC0u) != 0x80u;
    return count;
}

std::optional<std::string> CheckMaxLength(std::string_view text, std::size_t limit)
{
    if (CountCharacters(text) <= limit)
        return std::nullopt;
    return "Please enter no more than " + std::to_string(limit) + " characters.";
}

std::optional<std::string> ParseUnsignedField(std::string_view text, std::uint32_t min,
                                              std::uint32_t max, std::uint32_t& value)
{
    const std::string_view digits = Trimmed(text);
    std::uint64_t parsed = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    const bool isNumber = !digits.empty() && result.ptr == digits.data() + digits.size() &&
                          (result.ec == std::errc() || result.ec == std::errc::result_out_of_range);
    if (!isNumber)
        return std::string("Please enter a positive integer.");
    if (result.ec != std::errc() || parsed < min || parsed > max)
        return "Please enter an integer between " + std::to_string(min) + " and " +
               std::to_string(max) + ".";
    value = static_cast<std::uint32_t>(parsed);
    return std::nullopt;
}

} // namespace tessival
