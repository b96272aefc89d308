#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tessival {

// Number texts that never depend on the process locale (a Qt program sets it from the
// environment, and "%g" would then write a decimal comma into the files).

// `value`'s decimal digits into `at`, which has room for 20; returns the end. Inline, two
// digits at a time: numbers are most of what the list files hold.
inline char* PutDecimal(char* at, std::uint64_t value)
{
    if (value < 10) {
        *at = static_cast<char>('0' + value);
        return at + 1;
    }
    static constexpr char kPairs[] = "0001020304050607080910111213141516171819"
                                     "2021222324252627282930313233343536373839"
                                     "4041424344454647484950515253545556575859"
                                     "6061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";
    static constexpr auto kPowers = [] {
        std::array<std::uint64_t, 20> powers{1};
        for (std::size_t i = 1; i < powers.size(); ++i)
            powers[i] = powers[i - 1] * 10;
        return powers;
    }();
    // log10 from the bit width (1233/4096 is just over log10(2)), corrected by one compare.
    const unsigned guess = static_cast<unsigned>(std::bit_width(value)) * 1233 >> 12;
    char* const end = at + guess + (value >= kPowers[guess] ? 1 : 0);
    char* next = end;
    while (value >= 100) {
        next -= 2;
        std::memcpy(next, kPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10)
        std::memcpy(next - 2, kPairs + 2 * value, 2);
    else
        next[-1] = static_cast<char>('0' + value);
    return end;
}

// printf "%.6g"
std::string FormatDouble6g(double value);
// The same into `at`, which has room for kDouble6gRoom bytes; returns the end.
inline constexpr std::size_t kDouble6gRoom = 32;
char* PutDouble6g(char* at, double value);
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
