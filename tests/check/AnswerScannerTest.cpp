/*
 * Checks AnswerScanner, which reads an HTTP answer in pieces, against WholeAnswer, which keeps all
 * the text and searches it again after each chunk. The first test feeds twelve odd answers in
 * chunks of 1, 2, 3, 7 bytes and whole, with four verify strings. It requires both to agree on
 * completeness after every chunk, and on length, status and verify match at the end.
 */
#include "check/AnswerScanner.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessival {
namespace {

using namespace std::string_literals;

// The answer held whole and searched from the start after every chunk, the way the probe
// judged it before it learnt to scan as the bytes come: the oracle for the scanner.
class WholeAnswer {
public:
    void Append(std::string_view chunk)
    {
        // Each chunk counts only up to its own first NUL, so what is kept depends on where the
        // chunks break, and the scanner must match that.
        text_.append(chunk.substr(0, chunk.find('\0')));
        if (contentLength_ < 0) {
            const auto field = text_.find("Content-Length:");
            // "Content-Length:" has 15 characters, so field + 16 also skips the character after
            // the colon. The value is read once both it and a following CRLF have arrived, and
            // never again. The first match anywhere wins, even inside another header's value.
            if (field != std::string::npos && field + 16 <= text_.size()) {
                const auto end = text_.find("\r\n", field + 16);
                if (end != std::string::npos)
                    contentLength_ = Number(text_.substr(field + 16, end - field - 16));
            }
        }
        if (headerEnd_ < 0) {
            const auto end = text_.find("\r\n\r\n");
            if (end != std::string::npos)
                headerEnd_ = static_cast<long long>(end + 4);
        }
    }
    bool Complete() const
    {
        // Complete only while the length is exactly header end plus Content-Length; with
        // Content-Length: 2 and body "abverify", fed byte by byte, it turns true after "b" and
        // false again at "v".
        return contentLength_ >= 0 && headerEnd_ >= 0 &&
               headerEnd_ + contentLength_ == static_cast<long long>(text_.size());
    }
    bool StatusIsSuccess() const
    {
        // Success means the character after the first space is '2'; "HTTP/1.1 " ends at that space
        // and "no-space-at-all" has none, so both fail.
        const auto space = text_.find(' ');
        return space != std::string::npos && space + 1 < text_.size() && text_[space + 1] == '2';
    }
    bool Contains(std::string_view what) const { return text_.find(what) != std::string::npos; }
    std::size_t Length() const { return text_.size(); }

private:
    static long long Number(std::string_view text)
    {
        std::size_t i = 0;
        // Skips spaces and tab through carriage return, then reads decimal digits up to any other
        // character; no digits gives 0, so an empty value reads as length 0.
        while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
            ++i;
        long long value = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    }

    std::string text_;
    long long contentLength_ = -1;
    long long headerEnd_ = -1;
};

TEST(AnswerScanner, JudgesEveryChunkingAsTheWholeAnswerWould)
{
    const std::vector<std::string> answers = {
        "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nverify me",
        // No space after the colon: the first digit is skipped, so 15 reads as 5.
        "HTTP/1.1 200 OK\r\nContent-Length:15\r\n\r\nhello",
        "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length:  \r\n7\r\n\r\nabc",
        "HTTP/1.1 200 OK\r\nX: Content-Length: 3\r\nContent-Length: 9\r\n\r\nabc",
        "HTTP/1.1 200 OK\r\n\r\nab\0cd verify"s,
        "HTTP/1.0 407 Proxy Authentication Required\r\n\r\nverify",
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabverify",
        "HTTP/1.1 ",
        "no-space-at-all",
        "\0HTTP/1.1 200 OK\r\n\r\nverify"s,
        "HTTP/1.1 200 ababaabac verifverify",
    };
    const std::vector<std::string> verifyStrings = {"verify", "", "ababaabac", "Content"};
    for (const std::string& answer : answers) {
        for (const std::string& verify : verifyStrings) {
            for (const std::size_t size :
                 {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, answer.size()}) {
                SCOPED_TRACE(testing::Message()
                             << '"' << answer << "\" verify \"" << verify << "\" chunk " << size);
                AnswerScanner scanner(verify);
                WholeAnswer whole;
                for (std::size_t at = 0; at < answer.size(); at += size) {
                    const std::string_view chunk = std::string_view(answer).substr(at, size);
                    scanner.Append(chunk);
                    whole.Append(chunk);
                    ASSERT_EQ(scanner.Complete(), whole.Complete()) << "after byte " << at;
                }
                EXPECT_EQ(scanner.Length(), whole.Length());
                EXPECT_EQ(scanner.StatusIsSuccess(), whole.StatusIsSuccess());
                EXPECT_EQ(scanner.HasVerifyString(), whole.Contains(verify));
            }
        }
    }
}

TEST(AnswerScanner, KnowsTheEndOfAnAnswerWithContentLength)
{
    AnswerScanner scanner("x");
    scanner.Append("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nab");
    EXPECT_FALSE(scanner.Complete());
    scanner.Append("c");
    EXPECT_TRUE(scanner.Complete());
    EXPECT_TRUE(scanner.StatusIsSuccess());
    EXPECT_FALSE(scanner.HasVerifyString());
}

} // namespace
} // namespace tessival
