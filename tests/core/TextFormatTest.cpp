// The plain-text helpers every library shares: ASCII case, trimming, JSON strings.
#include "core/TextFormat.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tessival
