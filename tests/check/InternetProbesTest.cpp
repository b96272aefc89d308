/*
 * Runs the single-entry probe against scripted loopback peers for HTTP, HTTPS and FTP records, and
 * checks each verdict, the request text the peer read, and how long the probe took. Each table row
 * goes through ProbeAgainst, which points the record at the peer's port, or at a refusing port
 * when the script is null. ExpectVerdict then checks the status, the return value and whether the
 * record's time changed. Two further tests cover FTP credentials taken from the target URL and
 * peers that read but never answer.
 */
#include "check/ProbeFixture.h"

#include <gtest/gtest.h>

namespace tessival {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::HttpAnswerHeldOpen;
using test::LoopbackPeer;
using test::PeerConnection;
using test::ProbeOutcome;

// One row of the table. Each text in requestHas must appear somewhere in what the peer read, and
// an empty list checks nothing about the request.
struct InternetCase {
    const char* name;
    std::string type;
    std::string user;
    std::string password;
    LoopbackPeer::Script script; // none: the port refuses
    ProxyStatus expected;
    std::vector<std::string> requestHas; // texts the proxy must have been sent
};

TEST(InternetProbes, JudgeEachPeerAsTheTablesSay)
{
    const ProbeConfig config = test::TestConfig();
    const std::string getLine = "GET http://verify.test:8080/check.html HTTP/1.1\r\n";
    // A 200 with an empty body is NotConnected, while a 200 whose body lacks the verify string is
    // NotMatched. The lowercase "http" row still expects the GET line, so the probe matches that
    // type in lowercase too.
    const std::vector<InternetCase> cases = {
        {"http with credentials",
         "HTTP",
         "ann",
         "secret",
         HttpAnswerHeldOpen(test::kVerifiedAnswer),
         ProxyStatus::Working,
         {getLine, "Proxy-Authorization: Basic YW5uOnNlY3JldA==\r\n", "User-Agent: Tessival\r\n",
          "Pragma: no-cache\r\n"}},
        // Only the user is set: the password stays empty.
        {"http with a user only",
         "HTTP",
         "ann",
         "",
         HttpAnswerHeldOpen(test::kVerifiedAnswer),
         ProxyStatus::Working,
         {getLine, "Proxy-Authorization: Basic YW5uOg==\r\n"}},
        // The proxy's own error page is an answer without the verify string.
        {"http 407 with an error page",
         "HTTP",
         "ann",
         "wrong",
         HttpAnswerHeldOpen("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 6\r\n"
                            "Proxy-Authenticate: Basic realm=\"x\"\r\n\r\ndenied"),
         ProxyStatus::NotMatched,
         {getLine}},
        {"http 200 without the verify string",
         "HTTP",
         "ann",
         "pw",
         HttpAnswerHeldOpen("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"),
         ProxyStatus::NotMatched,
         {getLine}},
        {"http empty answer",
         "http",
         "ann",
         "pw",
         HttpAnswerHeldOpen("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
         ProxyStatus::NotConnected,
         {getLine}},
        {"http closes at once",
         "HTTP",
         "ann",
         "pw",
         [](PeerConnection&) {},
         ProxyStatus::NotConnected,
         {}},
        {"http refused", "HTTP", "ann", "pw", nullptr, ProxyStatus::NotConnected, {}},
        {"https tunnel refused",
         "HTTPS",
         "",
         "",
         HttpAnswerHeldOpen("HTTP/1.1 403 Forbidden\r\nContent-Length: 6\r\n\r\ndenied"),
         ProxyStatus::NotConnected,
         {"CONNECT verify.test:8443 HTTP/1.1\r\n"}},
        // A tunnel whose far end does not speak TLS: the certificate cannot be verified.
        {"https tunnel to something else",
         "HTTPS",
         "ann",
         "secret",
         [](PeerConnection& c) {
             // The CONNECT is accepted, then the peer reads five bytes the probe sends through the
             // tunnel (waiting up to 2 s) and answers in plain text. The verify string is in that
             // text, yet the expected verdict is NotConnected.
             c.ReadUntil("\r\n\r\n");
             c.Send("HTTP/1.1 200 Connection established\r\n\r\n");
             c.ReadExactly(5, 2s);
             c.Send("HTTP/1.1 200 OK\r\n\r\ntessival-verified");
         },
         ProxyStatus::NotConnected,
         {"CONNECT verify.test:8443 HTTP/1.1\r\n",
          "Proxy-Authorization: Basic YW5uOnNlY3JldA==\r\n"}},
        {"https refused", "HTTPS", "", "", nullptr, ProxyStatus::NotConnected, {}},
        {"ftp through the proxy",
         "FTP",
         "",
         "",
         HttpAnswerHeldOpen("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nlisting"),
         ProxyStatus::Working,
         {"GET ftp://ftp.test:2121/ HTTP/1.1\r\n"}},
        {"ftp server not reached",
         "FTP",
         "",
         "",
         HttpAnswerHeldOpen("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 4\r\n\r\nnope"),
         ProxyStatus::NotConnected,
         {"GET ftp://ftp.test:2121/ HTTP/1.1\r\n"}},
        {"ftp refused", "FTP", "", "", nullptr, ProxyStatus::NotConnected, {}},
    };
    for (const InternetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // ProbeAgainst stops the peer before taking its received text, so the substring checks
        // below see all that the probe sent.
        const ProbeOutcome outcome = test::ProbeAgainst(
            config, test::LoopbackProxy(c.type, 0, c.user, c.password), c.script);
        test::ExpectVerdict(outcome, c.expected);
        for (const std::string& text : c.requestHas)
            EXPECT_NE(outcome.received.find(text), std::string::npos) << text << " in\n"
                                                                      << outcome.received;
        // The held-open answers keep the peer waiting up to 2 s for the probe to close, so this
        // bound shows the probe returns without waiting for the peer to close.
        EXPECT_LT(outcome.elapsed, 1000ms);
    }
}

TEST(InternetProbes, FtpUsesTheTargetsCredentialsNotTheRecords)
{
    ProbeConfig config = test::TestConfig();
    // The FTP target now carries its own user and password, while the record keeps ann/secret.
    ASSERT_TRUE(ParseVerifyUrl(VerifyProtocol::Ftp, "ftp://joe:pw@ftp.test/", config.ftpTarget));
    const ProbeOutcome outcome =
        test::ProbeAgainst(config, test::LoopbackProxy("FTP", 0, "ann", "secret"),
                           HttpAnswerHeldOpen("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    test::ExpectVerdict(outcome, ProxyStatus::Working);
    // The token the first table row expects for the record's credentials must be absent. A plain
    // Authorization header with a different token must be present instead.
    EXPECT_EQ(outcome.received.find("YW5uOnNlY3JldA=="), std::string::npos) << outcome.received;
    EXPECT_NE(outcome.received.find("Authorization: Basic am9lOnB3\r\n"), std::string::npos)
        << outcome.received;
}

TEST(InternetProbes, SilentProxyFailsAfterTheCheckTimeout)
{
    const ProbeConfig config = test::TestConfig();
    for (const char* type : {"HTTP", "HTTPS", "FTP"}) {
        SCOPED_TRACE(type);
        const ProbeOutcome outcome =
            test::ProbeAgainst(config, test::LoopbackProxy(type, 0, "ann", "pw"), test::Silent);
        test::ExpectVerdict(outcome, ProxyStatus::NotConnected);
        // With kCheckMs at 1500, each type must take between 1480 ms and 2500 ms. Silent reads
        // everything and never answers, so only the check timeout can end the probe.
        EXPECT_GE(outcome.elapsed, std::chrono::milliseconds(test::kCheckMs - 20));
        EXPECT_LT(outcome.elapsed, std::chrono::milliseconds(test::kCheckMs + 1000));
    }
}

} // namespace
} // namespace tessival
