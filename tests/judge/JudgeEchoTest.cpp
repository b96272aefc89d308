/*
 * Checks the parsing and rating of judge echoes. ParseJudgeEcho turns a judge's reply, either "KEY
 * = value" lines or a JSON object, into the address the judge saw plus a list of lowercased header
 * pairs, or nothing when the body is no echo. JudgeLevel rates such an echo against the checker's
 * own address. JudgeEchoBody renders a request in either form, and its output is read back through
 * the same parser.
 */
#include "judge/JudgeEcho.h"

#include "judge/JudgeServer.h"

#include <gtest/gtest.h>

namespace tessival {
namespace {

// HTTP_-prefixed keys become header names without the prefix, lowercased, with underscores turned
// to hyphens, and values lose surrounding spaces. CRLF and LF both end a line, a line with no
// equals sign is skipped, and REQUEST_METHOD has no HTTP_ prefix, so it adds no header.
TEST(JudgeEchoTest, ReadsTheKeyValueForm)
{
    const auto echo = ParseJudgeEcho("REMOTE_ADDR = 203.0.113.7\r\n"
                                     "REQUEST_METHOD = GET\n"
                                     "HTTP_VIA = 1.1 proxy (squid)\n"
                                     "HTTP_X_FORWARDED_FOR =   198.51.100.2  \n"
                                     "a line without the sign\n");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->remoteAddress, "203.0.113.7");
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"via", "1.1 proxy (squid)"}, {"x-forwarded-for", "198.51.100.2"}};
    EXPECT_EQ(echo->headers, headers);
}

// The first REMOTE_ADDR is the one kept; a later line, such as one a header value could inject,
// does not replace it.
TEST(JudgeEchoTest, AForgedLaterRemoteAddrDoesNotWin)
{
    // A proxy's header value with a bare LF, echoed as a line of its own.
    const auto echo = ParseJudgeEcho("REMOTE_ADDR = 198.51.100.9\n"
                                     "HTTP_X_NOTE = a\n"
                                     "REMOTE_ADDR = 203.0.113.250\n"
                                     "HTTP_VIA = 1.1 proxy\n");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->remoteAddress, "198.51.100.9");
}

TEST(JudgeEchoTest, ReadsTheJsonForm)
{
    // Keys other than headers and origin are skipped whatever they hold. The escaped quote in Via
    // is unescaped, and the header whose value is a number is dropped.
    const auto echo = ParseJudgeEcho(R"( {"args": {}, "n": [1, 2.5e3, null, true, {"x": []}],
        "headers": {"Host": "judge.test", "Via": "1.1 a\"b", "X-Real-Ip": "10.1.2.3",
                    "Odd": 5},
        "origin": "198.51.100.2, 203.0.113.7"} )");
    ASSERT_TRUE(echo);
    // A comma list ends with the address that connected.
    EXPECT_EQ(echo->remoteAddress, "203.0.113.7");
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"host", "judge.test"}, {"via", "1.1 a\"b"}, {"x-real-ip", "10.1.2.3"}};
    EXPECT_EQ(echo->headers, headers);
}

TEST(JudgeEchoTest, JsonHeadersKeepTheirOrderAndRepeats)
{
    // A repeated header stays twice, in the order sent; a value that is no string is passed
    // over, nested ones included; what follows the object is not read.
    const auto echo = ParseJudgeEcho(
        R"({"headers": {"Via": "1.1 a", "X": {"Via": "nested"}, "Via": "1.1 b", "N": [1]},)"
        R"( "origin": "203.0.113.7"} trailing words)");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->remoteAddress, "203.0.113.7");
    const std::vector<std::pair<std::string, std::string>> headers = {{"via", "1.1 a"},
                                                                      {"via", "1.1 b"}};
    EXPECT_EQ(echo->headers, headers);
}

// Refused: an empty body, HTML, text without REMOTE_ADDR or with it empty, JSON without origin, an
// unclosed object, an origin that is no string, and an array nested this deep even though it
// closes.
TEST(JudgeEchoTest, RefusesWhatIsNoEcho)
{
    for (const char* body : {"", "<html>hello</html>", "HTTP_VIA = x\n", "REMOTE_ADDR =\n",
                             R"({"headers": {}})", R"({"origin": "1.2.3.4")", R"({"origin": 5})",
                             "{\"origin\": \"1.2.3.4\", \"x\": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                             "[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}"}) {
        EXPECT_FALSE(ParseJudgeEcho(body)) << body;
    }
}

TEST(JudgeEchoTest, LevelFollowsWhatTheJudgeSaw)
{
    struct Case {
        const char* name;
        JudgeEcho echo;
        AnonymityLevel level;
    };
    const std::string own = "127.0.0.1";
    const std::vector<Case> cases = {
        {"own address as the remote", {"127.0.0.1", {}}, AnonymityLevel::Transparent},
        {"own address forwarded",
         {"127.0.0.2", {{"x-forwarded-for", "127.0.0.1"}}},
         AnonymityLevel::Transparent},
        {"own address in any header",
         {"127.0.0.2", {{"x-whatever", "for 127.0.0.1;"}}},
         AnonymityLevel::Transparent},
        {"a longer address only",
         {"127.0.0.2", {{"x-forwarded-for", "127.0.0.10"}}},
         AnonymityLevel::Anonymous},
        {"via", {"127.0.0.2", {{"via", "1.1 tessival-test (squid)"}}}, AnonymityLevel::Anonymous},
        {"forwarded", {"127.0.0.2", {{"forwarded", "for=unknown"}}}, AnonymityLevel::Anonymous},
        {"proxy-connection",
         {"127.0.0.2", {{"proxy-connection", "keep-alive"}}},
         AnonymityLevel::Anonymous},
        {"plain headers only",
         {"127.0.0.3", {{"host", "judge"}, {"user-agent", "Tessival"}}},
         AnonymityLevel::Elite},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeLevel(c.echo, own), c.level) << c.name;
}

// The Via value carries a quote, a backslash, a control byte and non-ASCII bytes. Both forms must
// still parse to all three headers in their order, and the forwarded own address must still rate
// as transparent.
TEST(JudgeEchoTest, BothFormsOfTheServedEchoReadBack)
{
    JudgeRequest request;
    request.remoteAddress = "127.0.0.2";
    request.remotePort = 40000;
    request.method = "GET";
    request.target = "/json";
    request.headers = {{"Host", "127.0.0.1:8899"},
                       {"Via", "1.1 \"quoted\" \\ and \x01 control, \xc3\xa9"},
                       {"X-Forwarded-For", "127.0.0.1"}};
    for (const bool json : {false, true}) {
        const auto echo = ParseJudgeEcho(JudgeEchoBody(request, json));
        ASSERT_TRUE(echo) << json;
        EXPECT_EQ(echo->remoteAddress, "127.0.0.2");
        ASSERT_EQ(echo->headers.size(), 3u);
        EXPECT_EQ(echo->headers[2],
                  (std::pair<std::string, std::string>{"x-forwarded-for", "127.0.0.1"}));
        EXPECT_EQ(JudgeLevel(*echo, "127.0.0.1"), AnonymityLevel::Transparent);
    }
}

} // namespace
} // namespace tessival
