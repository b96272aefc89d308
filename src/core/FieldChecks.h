#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessival {

// The standard refusals of dialog fields, shared by the dialogs and the command line.
// Each returns the message to show, or nothing when the value passes.

// "Please enter no more than %1 characters." Characters, not bytes, of UTF-8 text.
std::optional<std::string> CheckMaxLength(std::string_view text, std::size_t limit);

// "Please enter a positive integer." / "Please enter an integer between %1 and %2."
std::optional<std::string> ParseUnsignedField(std::string_view text, std::uint32_t min,
                                              std::uint32_t max, std::uint32_t& value);

std::size_t CountCharacters(std::string_view utf8);

} // namespace tessival
