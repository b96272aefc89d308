// The plain-text helpers every library shares: ASCII case, trimming, JSON strings.
#include "core/TextFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace tessival {
namespace {

TEST(TextFormat, CaseChangesOnlyAsciiLetters)
{
    EXPECT_EQ(AsciiUpper("socks5-x_y"), "SOCKS5-X_Y");
    EXPECT_EQ(AsciiLower("HTTPS://Host"), "https://host");
    // UTF-8 (and any byte beyond ASCII) stays as it is, whatever the process's locale.
    EXPECT_EQ(AsciiUpper("caf\xc3\xa9\xff"), "CAF\xc3\xa9\xff");
    EXPECT_EQ(AsciiLower("\xc3\x89T\xc3\x89"), "\xc3\x89t\xc3\x89");
}

TEST(TextFormat, TrimmedOfTakesOnlyTheGivenCharactersFromTheEnds)
{
    EXPECT_EQ(TrimmedOf(" \t value \r\t", " \t\r"), "value");
    EXPECT_EQ(TrimmedOf(" a b ", " "), "a b");
    EXPECT_EQ(TrimmedOf("\n x \n", " \t"), "\n x \n");
    EXPECT_EQ(TrimmedOf("   ", " "), "");
    EXPECT_EQ(Trimmed("\v\f x\r\n"), "x");
}

TEST(TextFormat, JsonStringEscapesWhatJsonRequires)
{
    EXPECT_EQ(JsonString(""), R"("")");
    EXPECT_EQ(JsonString("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(JsonString(std::string("\x01\n\x1f\x7f\0", 5)),
              R"("\u0001\u000a\u001f\u007f\u0000")");
    EXPECT_EQ(JsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
    // Bytes beyond ASCII one by one, so the result is valid JSON even where they are no UTF-8.
    EXPECT_EQ(JsonString("caf\xc3\xa9\xff", true), R"("caf\u00c3\u00a9\u00ff")");
}

// Every decimal is read to the double from_chars gives, the way that skips from_chars too.
TEST(TextFormat, ParseDecimalDoubleGivesTheNearestDouble)
{
    const auto nearest = [](std::string_view text) {
        double value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
        return value;
    };
    for (const std::string_view text :
         {"0", "3.217", "0.1", "4.499", "1.", ".5", "007", "123456789012345", "0.000000000000001",
          "99999.9", "1234567890.12345", "0.30000000000000004", "1234567890123456", "1e3", "-2.5",
          "+7", "1.5E-3"}) {
        const auto parsed = ParseDecimalDouble(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, nearest(text[0] == '+' ? text.substr(1) : text)) << text;
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        char text[32];
        const int point = static_cast<int>(random() % 8);
        const auto digits = random() % 1000000000000000ull;
        std::string whole = std::to_string(digits);
        whole.insert(
            0, static_cast<std::size_t>(std::max(0, point + 1 - static_cast<int>(whole.size()))),
            '0');
        std::snprintf(text, sizeof text, "%.*s.%s", static_cast<int>(whole.size()) - point,
                      whole.c_str(), whole.c_str() + whole.size() - point);
        ASSERT_EQ(ParseDecimalDouble(text), nearest(text)) << text;
    }
    for (const std::string_view text : {"", ".", "1..2", "1.2.3", "inf", "nan", "0x10", "1 2"})
        EXPECT_FALSE(ParseDecimalDouble(text)) << text;
}

// Whole numbers as to_chars writes them, at every change of length.
TEST(TextFormat, PutDecimalWritesWhatToCharsWrites)
{
    const auto check = [](std::uint64_t value) {
        char expected[24];
        char written[24];
        const std::string_view want(expected,
                                    std::to_chars(expected, expected + 24, value).ptr - expected);
        ASSERT_EQ(std::string_view(written, PutDecimal(written, value) - written), want);
    };
    for (std::uint64_t power = 1; power <= 1000000000000000000u; power *= 10) {
        for (std::uint64_t value : {power - 1, power, power + 1, 2 * power, 9 * power})
            check(value);
    }
    check(std::numeric_limits<std::uint64_t>::max());
    check(10000000000000000000u);
    std::mt19937_64 random(11);
    for (int i = 0; i < 100000; ++i)
        check(random() >> (random() % 64));
}

// The times a check writes (thousandths of a second) take a quick path; it must give "%.6g"
// exactly, also for the doubles just beside them and the values it must leave alone.
TEST(TextFormat, Double6gQuickPathMatchesPrintf)
{
    const auto check = [](double value) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.6g", value);
        ASSERT_EQ(FormatDouble6g(value), expected) << expected;
    };
    for (std::uint32_t thousandths = 0; thousandths < 1000000; thousandths += 7) {
        const double value = thousandths / 1000.0;
        check(value);
        check(std::nextafter(value, 0.0));
        check(std::nextafter(value, 2000.0));
    }
    for (double value : {-0.0, -0.001, 0.0001, 0.0005, 999.999, 999.9995, 999.99951, 1000.0, 1e-7,
                         123456.0, std::numeric_limits<double>::denorm_min()})
        check(value);
}

} // namespace
} // namespace tessival
