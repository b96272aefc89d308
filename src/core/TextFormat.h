#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessival {

// Number texts that never depend on the process locale (a Qt program sets it from the
// environment, and "%g" would then write a decimal comma into the files).

// printf "%.6g"
std::string FormatDouble6g(double value);
// printf "%.1f"
std::string FormatFixed1(double value);
// A plain decimal double: sign, digits, point, exponent. No "nan", "inf" or hex forms.
std::optional<double> ParseDecimalDouble(std::string_view text);

// White space as the C locale's isspace sees it.
bool IsSpace(char c);
std::string_view Trimmed(std::string_view text);
// Without the given characters at either end (HTTP's optional white space: " \t").
std::string_view TrimmedOf(std::string_view text, std::string_view characters);

// Only ASCII letters change case: bytes of other characters stay as they are.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);

// `text` as a JSON string, quotes included: '"', '\\' and control bytes escaped; bytes beyond
// ASCII kept (UTF-8 stays readable) or, with `asciiOnly`, escaped one by one as \u00XX, so that
// the result is valid JSON whatever the bytes were.
std::string JsonString(std::string_view text, bool asciiOnly = false);
// The value of a hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);

} // namespace tessival
