/*
 * Turns numbers into text and back without the process locale, and trims, recases and JSON-escapes
 * text. PutDouble6g writes into a caller's buffer and FormatDouble6g wraps it in a string.
 * ParseDecimalDouble tries ShortDecimal first and falls back to from_chars, so the common
 * list-file values skip the general routines.
 */
#include "core/TextFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tessival {

char* PutDouble6g(char* at, double value)
{
    // Checked times are mostly whole milliseconds under 1000 s. When `value` is the double
    // nearest to n/1000 for such an n, its six significant digits are n/1000's own, so the
    // digits are written directly; anything else takes the general path.
    if (value >= 0 && value < 1000 && !std::signbit(value)) {
        // The signbit test above keeps -0.0 on the to_chars path, because it passes value >= 0 but
        // must keep its minus sign.
        const double scaled = value * 1000;
        // Rounded to the nearest thousandth, and used only when dividing back gives exactly
        // `value`. For 0.25 that is 250 thousandths, and 250 / 1000 == 0.25, so "0.25" is written.
        const auto thousandths = static_cast<std::uint32_t>(scaled + 0.5);
        if (static_cast<double>(thousandths) / 1000 == value) {
            at = PutDecimal(at, thousandths / 1000);
            std::uint32_t fraction = thousandths % 1000;
            if (fraction != 0) {
                // Three fraction digits with the trailing zeros dropped, so 250 becomes "25" and 5
                // becomes "005". The fraction is non-zero, so the loop stops before count reaches
                // 0.
                char digits[3] = {static_cast<char>('0' + fraction / 100),
                                  static_cast<char>('0' + fraction / 10 % 10),
                                  static_cast<char>('0' + fraction % 10)};
                std::size_t count = 3;
                while (digits[count - 1] == '0')
                    --count;
                *at++ = '.';
                std::memcpy(at, digits, count);
                at += count;
            }
            return at;
        }
    }
    // Negative, large, non-finite or non-thousandth values come here; kDouble6gRoom bounds what
    // to_chars may write.
    return std::to_chars(at, at + kDouble6gRoom, value, std::chars_format::general, 6).ptr;
}

std::string FormatDouble6g(double value)
{
    char text[kDouble6gRoom];
    return std::string(text, PutDouble6g(text, value));
}

std::string FormatFixed1(double value)
{
    // The largest finite double has 309 digits before the point, so 400 bytes hold any one-decimal
    // fixed result; a to_chars failure still yields "?".
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    if (result.ec != std::errc())
        return "?";
    return std::string(text, result.ptr);
}

namespace {

// Digits with at most one point, fifteen digits at most: the digits as a whole number divided
// by a power of ten, both exact in a double, so the one rounding of the division gives what
// from_chars gives. Times in a list file all take this way.
std::optional<double> ShortDecimal(std::string_view text)
{
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::uint64_t digits = 0;
    int count = 0;
    // afterPoint stays -1 until a point is seen, then counts the digits after it. A second point,
    // a sign or an exponent sends the text to from_chars.
    int afterPoint = -1;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            // Leading zeros count as digits too, so a sixteen-digit "0000000000000001" goes to
            // from_chars.
            if (++count > 15)
                return std::nullopt;
            if (afterPoint >= 0)
                ++afterPoint;
        } else if (c == '.' && afterPoint < 0) {
            afterPoint = 0;
        } else {
            return std::nullopt;
        }
    }
    // A lone "." has no digits and is refused; ".5" gives 0.5 and "5." gives 5. Example: "12.345"
    // gives 12345 / 1e3.
    if (count == 0)
        return std::nullopt;
    return static_cast<double>(digits) / kPowersOfTen[afterPoint < 0 ? 0 : afterPoint];
}

} // namespace

std::optional<double> ParseDecimalDouble(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    if (const auto quick = ShortDecimal(text))
        return quick;
    // Letters other than e and E are refused here, so "nan", "inf" and hex forms never reach
    // from_chars.
    for (char c : text) {
        const bool allowed =
            (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
        if (!allowed)
            return std::nullopt;
    }
    std::size_t start = (text[0] == '+') ? 1 : 0; // from_chars takes no plus sign
    double value = 0.0;
    const auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
    // Trailing bytes, such as a second exponent, and values out of double range are refused.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimmedOf(std::string_view text, std::string_view characters)
{
    // Text made only of the given characters, or empty text, gives an empty view. Example: " a
    // b\t" with " \t" gives "a b".
    const std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::string AsciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string JsonString(std::string_view text, bool asciiOnly)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    // The two extra bytes are for the quotes; escapes may still grow the string.
    out.reserve(text.size() + 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F || (asciiOnly && byte > 0x7F)) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + '"';
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace tessival
