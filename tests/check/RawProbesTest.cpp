/*
 * Drives single probes against scripted loopback peers and checks three things: the verdict, the
 * exact bytes the peer received, and how long the probe took. A table of SOCKS4, SOCKS5 and HTTP
 * cases covers accepting, refusing, short, split and malformed replies, plus logins too long to
 * encode. Further tests pin the check timeout for silent peers, the effect of spacing after
 * "Content-Length:", the request line for a URL without a path, and an empty verify string. Each
 * ProbeAgainst call runs one probe against a peer built from the given script.
 */
#include "check/ProbeFixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace tessival {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::HttpAnswer;
using test::LoopbackPeer;
using test::PeerConnection;
using test::ProbeOutcome;
using test::Silent;

// The probe's SOCKS5 greeting. Every SOCKS5 row expects these four bytes first, with or without a
// login.
const std::string kGreeting = "\x05\x02\x00\x02"s;

// Reads the greeting and answers with `method`. If credentialBytes is nonzero it then reads
// exactly that many login bytes and sends credentialReply. Finally it holds the connection until
// the probe closes it.
LoopbackPeer::Script Socks5Choosing(std::string method, std::size_t credentialBytes = 0,
                                    std::string credentialReply = {})
{
    // [=] copies the arguments into the script so they live as long as the peer.
    return [=](PeerConnection& c) {
        c.ReadExactly(kGreeting.size());
        c.Send(method);
        if (credentialBytes > 0) {
            c.ReadExactly(credentialBytes);
            c.Send(credentialReply);
        }
        c.ReadToEnd();
    };
}

// One row: the entry's type and login, the peer script, and the verdict and received bytes the
// probe must produce.
struct RawCase {
    const char* name;
    std::string type;
    std::string user;
    std::string password;
    LoopbackPeer::Script script; // none: the port refuses
    ProxyStatus expected;
    std::string expectedReceived;
};

TEST(RawProbes, JudgeEachPeerAsTheTablesSay)
{
    const ProbeConfig config = test::TestConfig();
    // The exact head the HTTP probe must send for the default test URL. Host carries the name
    // without its port.
    const std::string request = "GET http://verify.test:8080/check.html HTTP/1.1\r\n"
                                "Host: verify.test\r\n"
                                "Accept: */*\r\n"
                                "Pragma: no-cache\r\n"
                                "Connection: close\r\n"
                                "User-Agent: Tessival 1.0\r\n"
                                "\r\n";
    // Login byte counts follow the SOCKS5 login message: a version byte, then a length-prefixed
    // name and password. So ann/secret is 1+1+3+1+6 = 12 bytes, ann/wrong is 11, an empty login is
    // 3 and ann/pw is 8. The lower-case row shows the type is accepted regardless of case.
    const std::vector<RawCase> cases = {
        {"socks4 accepts", "SOCKS4", "", "", Silent, ProxyStatus::Working, ""},
        {"socks4 refused", "SOCKS4", "", "", nullptr, ProxyStatus::NotConnected, ""},
        {"socks5 no authentication", "SOCKS5", "", "", Socks5Choosing("\x05\x00"s),
         ProxyStatus::Working, kGreeting},
        {"lower-case type", "socks5", "", "", Socks5Choosing("\x05\x00"s), ProxyStatus::Working,
         kGreeting},
        {"socks5 credentials accepted", "SOCKS5", "ann", "secret",
         Socks5Choosing("\x05\x02"s, 12, "\x01\x00"s), ProxyStatus::Working,
         kGreeting + "\x01\x03"
                     "ann\x06secret"},
        {"socks5 empty credentials still sent", "SOCKS5", "", "",
         Socks5Choosing("\x05\x02"s, 3, "\x01\x00"s), ProxyStatus::Working,
         kGreeting + "\x01\x00\x00"s},
        {"socks5 credentials refused", "SOCKS5", "ann", "wrong",
         Socks5Choosing("\x05\x02"s, 11, "\x01\x01"s), ProxyStatus::NotConnected,
         kGreeting + "\x01\x03"
                     "ann\x05wrong"},
        {"socks5 credentials reply too short, then close", "SOCKS5", "ann", "pw",
         [](PeerConnection& c) {
             // Sends one byte of the two-byte login reply and closes, so the probe sees a short
             // reply.
             c.ReadExactly(4);
             c.Send("\x05\x02"s);
             c.ReadExactly(8);
             c.Send("\x01"s);
         },
         ProxyStatus::NotConnected,
         kGreeting + "\x01\x03"
                     "ann\x02pw"},
        {"socks5 method 0xFF", "SOCKS5", "", "", Socks5Choosing("\x05\xFF"s),
         ProxyStatus::NotConnected, kGreeting},
        {"socks5 close after greeting", "SOCKS5", "", "",
         [](PeerConnection& c) { c.ReadExactly(4); }, ProxyStatus::NotConnected, kGreeting},
        {"socks5 one byte then close", "SOCKS5", "", "",
         [](PeerConnection& c) {
             // Only the version byte of the method reply arrives before the close.
             c.ReadExactly(4);
             c.Send("\x05"s);
         },
         ProxyStatus::NotConnected, kGreeting},
        {"socks5 reply split over two packets", "SOCKS5", "", "",
         [](PeerConnection& c) {
             // The 50 ms gap splits the method reply across two reads. The probe must join them
             // and still pass.
             c.ReadExactly(4);
             c.Send("\x05"s);
             std::this_thread::sleep_for(50ms);
             c.Send("\x00"s);
             c.ReadToEnd();
         },
         ProxyStatus::Working, kGreeting},
        {"socks5 refused", "SOCKS5", "", "", nullptr, ProxyStatus::NotConnected, ""},
        // The protocol cannot carry a name of 256 bytes: nothing is sent at all.
        {"socks5 user too long", "SOCKS5", std::string(256, 'u'), "", Socks5Choosing("\x05\x02"s),
         ProxyStatus::NotConnected, ""},
        {"socks5 password too long", "SOCKS5", "ann", std::string(300, 'p'),
         Socks5Choosing("\x05\x00"s), ProxyStatus::NotConnected, ""},
        {"http 200 with the verify string", "HTTP", "", "", HttpAnswer(test::kVerifiedAnswer),
         ProxyStatus::Working, request},
        {"http 407", "HTTP", "", "",
         HttpAnswer("HTTP/1.0 407 Proxy Authentication Required\r\n\r\ntessival-verified"),
         ProxyStatus::NotConnected, request},
        {"http 200 without the verify string", "HTTP", "", "",
         HttpAnswer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"), ProxyStatus::NotMatched,
         request},
        {"http status line without a space", "HTTP", "", "",
         HttpAnswer("HTTP/1.1_200_tessival-verified"), ProxyStatus::NotConnected, request},
        {"http closes without an answer", "HTTP", "", "", HttpAnswer(""), ProxyStatus::NotConnected,
         request},
        {"http refused", "HTTP", "", "", nullptr, ProxyStatus::NotConnected, ""},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row runs against its own peer, and the trace names the row on failure.
        const ProbeOutcome outcome = test::ProbeAgainst(
            config, test::LoopbackProxy(c.type, 0, c.user, c.password), c.script);
        test::ExpectVerdict(outcome, c.expected);
        EXPECT_EQ(outcome.received, c.expectedReceived);
        // None of these peers makes the probe wait for its timeout.
        EXPECT_LT(outcome.elapsed, 1000ms);
        // Only the too-long user is checked for zero accepted connections: the probe must not even
        // connect.
        if (c.name == std::string("socks5 user too long")) {
            EXPECT_EQ(outcome.accepted, 0u);
        }
    }
}

// A silent peer must cost the whole check timeout: no earlier than kCheckMs less 20 ms of slack,
// and less than a second past it.
TEST(RawProbes, SilentPeersFailAfterTheCheckTimeout)
{
    const ProbeConfig config = test::TestConfig();
    for (const char* type : {"SOCKS5", "HTTP"}) {
        SCOPED_TRACE(type);
        const ProbeOutcome outcome =
            test::ProbeAgainst(config, test::LoopbackProxy(type, 0), Silent);
        test::ExpectVerdict(outcome, ProxyStatus::NotConnected);
        EXPECT_GE(outcome.elapsed, std::chrono::milliseconds(test::kCheckMs - 20));
        EXPECT_LT(outcome.elapsed, std::chrono::milliseconds(test::kCheckMs + 1000));
    }
}

TEST(RawProbes, ContentLengthEndsTheReadOnlyWithItsSpace)
{
    // Both peers keep the connection open after the body. With "Content-Length: 24" the probe
    // knows the answer is complete; without the space it reads 4 (the first digit skipped)
    // and so waits for the check timeout, then judges what it has.
    const ProbeConfig config = test::TestConfig();
    for (const bool space : {true, false}) {
        SCOPED_TRACE(space ? "with space" : "without space");
        // The body is the same 24 bytes (3 + 17 + 4) either way; only the space after the colon
        // changes.
        const std::string answer = std::string("HTTP/1.1 200 OK\r\nContent-Length:") +
                                   (space ? " " : "") + "24\r\n\r\n<p>tessival-verified</p>";
        const ProbeOutcome outcome =
            test::ProbeAgainst(config, test::LoopbackProxy("HTTP", 0), [&](PeerConnection& c) {
                c.ReadUntil("\r\n\r\n");
                c.Send(answer);
                c.ReadToEnd();
            });
        test::ExpectVerdict(outcome, ProxyStatus::Working);
        // With the space, the declared length ends the read well before the timeout. Without it,
        // the probe waits out the timeout yet still finds the verify string and passes.
        if (space) {
            EXPECT_LT(outcome.elapsed, 1000ms);
        } else {
            EXPECT_GE(outcome.elapsed, std::chrono::milliseconds(test::kCheckMs - 20));
        }
    }
}

TEST(RawProbes, RequestLineGetsASlashWhenTheUrlHasNoPath)
{
    // The configured URL has neither scheme nor path.
    const ProbeConfig config = test::TestConfig("verify.test:8080");
    const ProbeOutcome outcome =
        test::ProbeAgainst(config, test::LoopbackProxy("HTTP", 0), [](PeerConnection& c) {
            c.ReadUntil("\r\n\r\n");
            c.Send("HTTP/1.1 200 OK\r\n\r\ntessival-verified");
        });
    test::ExpectVerdict(outcome, ProxyStatus::Working);
    // rfind at position 0 checks that the received bytes start with these lines, and the request
    // target gains a trailing "/".
    EXPECT_EQ(outcome.received.rfind("GET verify.test:8080/ HTTP/1.1\r\nHost: verify.test\r\n", 0),
              0u)
        << outcome.received;
}

TEST(RawProbes, EmptyVerifyStringMatchesAnySuccessfulAnswer)
{
    // The second argument is the verify string, left empty here.
    const ProbeConfig config = test::TestConfig("http://verify.test/", "");
    const ProbeOutcome outcome =
        test::ProbeAgainst(config, test::LoopbackProxy("HTTP", 0), [](PeerConnection& c) {
            c.ReadUntil("\r\n\r\n");
            // A 204 with no body still counts as working when the verify string is empty.
            c.Send("HTTP/1.1 204 No Content\r\n\r\n");
        });
    test::ExpectVerdict(outcome, ProxyStatus::Working);
}

} // namespace
} // namespace tessival
