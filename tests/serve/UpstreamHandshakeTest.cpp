/*
 * Drives UpstreamHandshake one step at a time against scripted upstream answers, with no sockets.
 * Exchange feeds the answers in order and records the bytes sent, the bytes left unconsumed, the
 * final step and the failure kind. The tests check the exact bytes of each protocol, sort failures
 * into NeedPassword, Refused, Broken and Unanswered, and check which upstream type names are
 * accepted.
 */
#include "serve/UpstreamHandshake.h"

#include "serve/Base64.h"

#include <gtest/gtest.h>

namespace tessival::serve {
namespace {

using Step = UpstreamHandshake::Step;

// Builds raw protocol bytes; values above 127 such as 0xFF or 0x90 are cast to char, so each value
// becomes exactly one byte.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values)
        out += static_cast<char>(v);
    return out;
}

ProxyServer Upstream(const char* type, std::string user = {}, std::string password = {})
{
    ProxyServer entry;
    entry.type = type;
    entry.address = 0x7F000001;
    entry.port = 3128;
    entry.user = std::move(user);
    entry.password = std::move(password);
    return entry;
}

// Parses the authority with a default port of 0, so each test target names its port; a parse
// failure shows up as a test failure here rather than as a confusing handshake result.
FrontRequest Tunnel(const std::string& authority)
{
    FrontRequest request;
    request.protocol = FrontProtocol::Socks5;
    EXPECT_TRUE(ParseAuthority(authority, 0, request.target));
    return request;
}

// Starts from the tunnel for origin.test:8080 so the target matches the Host header, then switches
// to a forwarded, non-tunnelled HTTP request.
FrontRequest PlainGet()
{
    FrontRequest request = Tunnel("origin.test:8080");
    request.protocol = FrontProtocol::Http;
    request.tunnel = false;
    request.forward = {
        "GET", "/page?x=1", "HTTP/1.1", {{"Host", "origin.test:8080"}, {"Accept", "*/*"}}};
    return request;
}

// Runs the handshake against the answers given, in order; what it sent and how it ended.
struct Exchanged {
    // These defaults apply only if the handshake never reports otherwise.
    Step step = Step::NeedMore;
    std::string sent;
    std::string left;
    AttemptFailure failure = AttemptFailure::Broken;
};

Exchanged Exchange(const ProxyServer& upstream, const FrontRequest& request,
                   const std::vector<std::string>& answers)
{
    const auto kind = UpstreamKindOf(upstream.type);
    EXPECT_TRUE(kind);
    UpstreamHandshake handshake(*kind, upstream, request);
    Exchanged run;
    std::string in;
    // An empty first Feed lets the handshake emit its opening bytes (CONNECT, the SOCKS request or
    // the greeting) before any answer exists; std::exchange takes the output and clears it, so
    // nothing is counted twice.
    run.step = handshake.Feed(in);
    run.sent += std::exchange(handshake.Output(), {});
    for (const std::string& answer : answers) {
        // Answers after a final step are not fed, so extra scripted bytes cannot change the
        // result.
        if (run.step != Step::NeedMore)
            break;
        in += answer;
        run.step = handshake.Feed(in);
        run.sent += std::exchange(handshake.Output(), {});
    }
    // After the handshake opens, whatever remains, such as "EARLY" after a CONNECT head, belongs
    // to the client stream.
    run.left = in;
    run.failure = handshake.Failure();
    return run;
}

TEST(UpstreamHandshakeTest, SpeaksEachUpstreamsProtocol)
{
    // Both the HTTP and the HTTPS case expect Basic credentials of the form user:password, encoded
    // with the same helper the handshake uses.
    const std::string auth = "Proxy-Authorization: Basic " + Base64Encode("u:p") + "\r\n";
    struct Case {
        const char* name;
        ProxyServer upstream;
        FrontRequest request;
        std::vector<std::string> answers;
        std::string sent;
        std::string left;
    };
    const std::vector<Case> cases = {
        {"http connect with credentials",
         Upstream("HTTP", "u", "p"),
         Tunnel("127.0.0.1:443"),
         {"HTTP/1.1 200 Connection established\r\n", "\r\nEARLY"},
         "CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: 127.0.0.1:443\r\n" + auth + "\r\n",
         "EARLY"},
        {"https entry tunnels even a plain request",
         Upstream("https"),
         PlainGet(),
         {"HTTP/1.0 200 OK\r\n\r\n"},
         "CONNECT origin.test:8080 HTTP/1.1\r\nHost: origin.test:8080\r\n\r\n"
         "GET /page?x=1 HTTP/1.1\r\nHost: origin.test:8080\r\nAccept: */*\r\nConnection: "
         "close\r\n\r\n",
         ""},
        {"socks4 by address",
         Upstream("SOCKS4", "ident"),
         Tunnel("127.0.0.2:80"),
         {Bytes({0, 0x5A, 0, 0, 0, 0, 0, 0})},
         Bytes({4, 1, 0, 80, 127, 0, 0, 2}) + "ident" + Bytes({0}),
         ""},
        {"socks4a by name",
         Upstream("SOCKS4"),
         Tunnel("origin.test:80"),
         {Bytes({0, 0x5A, 0, 0}), Bytes({0, 0, 0, 0})},
         Bytes({4, 1, 0, 80, 0, 0, 0, 1, 0}) + "origin.test" + Bytes({0}),
         ""},
        {"socks5 with user and password",
         Upstream("SOCKS5", "bob", "pa55"),
         Tunnel("origin.test:80"),
         {Bytes({5, 2}), Bytes({1, 0}), Bytes({5, 0, 0, 3, 4}) + "abcd" + Bytes({0, 80}) + "X"},
         Bytes({5, 2, 0, 2}) + Bytes({1, 3}) + "bob" + Bytes({4}) + "pa55" +
             Bytes({5, 1, 0, 3, 11}) + "origin.test" + Bytes({0, 80}),
         "X"},
        {"socks5 without credentials, ipv4",
         Upstream("SOCKS5"),
         Tunnel("127.0.0.1:8080"),
         {Bytes({5, 0}), Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})},
         Bytes({5, 1, 0}) + Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0x1F, 0x90}),
         ""},
    };
    for (const Case& c : cases) {
        const Exchanged run = Exchange(c.upstream, c.request, c.answers);
        EXPECT_EQ(run.step, Step::Open) << c.name;
        EXPECT_EQ(run.sent, c.sent) << c.name;
        EXPECT_EQ(run.left, c.left) << c.name;
    }
}

TEST(UpstreamHandshakeTest, PlainRequestToAnHttpProxyCarriesItsCredentialsOnly)
{
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // The status line is split inside "200", so reading the head must survive a cut in the middle
    // of a token.
    const Exchanged run = Exchange(Upstream("HTTP", "u", "p"), PlainGet(),
                                   {"HTTP/1.1 2", "00 OK\r\nContent-Length: 2\r\n\r\nok"});
    EXPECT_EQ(run.step, Step::Open);
    // A plain request goes to an HTTP proxy in absolute form, with Connection: close and then the
    // proxy credentials appended after the client's own headers.
    EXPECT_EQ(run.sent,
              "GET http://origin.test:8080/page?x=1 HTTP/1.1\r\nHost: origin.test:8080\r\n"
              "Accept: */*\r\nConnection: close\r\nProxy-Authorization: Basic " +
                  Base64Encode("u:p") + "\r\n\r\n");
    // The handshake looks at the upstream's answer but leaves all of it in the buffer, head
    // included, for relaying.
    EXPECT_EQ(run.left, answer); // the whole answer is the client's

    // A 407 is the upstream's, not the client's: the next upstream is tried.
    const Exchanged refused = Exchange(Upstream("HTTP", "u", "wrong"), PlainGet(),
                                       {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"});
    EXPECT_EQ(refused.step, Step::Failed);
    EXPECT_EQ(refused.failure, AttemptFailure::NeedPassword);
    EXPECT_EQ(Exchange(Upstream("HTTP"), PlainGet(), {"SSH-2.0"}).failure, AttemptFailure::Broken);

    // With a body the upstream may wait for it before it answers: the way opens at once.
    FrontRequest post = PlainGet();
    post.forward.method = "POST";
    post.forward.headers.emplace_back("Content-Length", "5");
    // No answers are scripted, so the step comes from the first Feed alone; the body can then flow
    // before the upstream replies.
    EXPECT_EQ(Exchange(Upstream("HTTP"), post, {}).step, Step::Open);
}

TEST(UpstreamHandshakeTest, FailuresSayWhoseFaultTheyAre)
{
    struct Case {
        const char* name;
        ProxyServer upstream;
        std::vector<std::string> answers;
        AttemptFailure failure;
    };
    // A 503 or a rejected target counts as Refused, a problem with the target. A 407 or refused
    // credentials counts as NeedPassword. Unparseable or oversized replies count as Broken. When
    // no credentials were offered, a SOCKS5 0xFF method reply means a password is needed; with
    // credentials offered, the same reply is Broken.
    const std::vector<Case> cases = {
        {"http 407",
         Upstream("HTTP"),
         {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"},
         AttemptFailure::NeedPassword},
        {"http 503 for the target",
         Upstream("HTTP"),
         {"HTTP/1.1 503 Unavailable\r\n\r\n"},
         AttemptFailure::Refused},
        {"not http", Upstream("HTTP"), {"SSH-2.0-OpenSSH\r\n"}, AttemptFailure::Broken},
        {"endless http head",
         Upstream("HTTP"),
         {"HTTP/1.1 200 OK\r\n" + std::string(20000, 'x')},
         AttemptFailure::Broken},
        {"socks4 rejected",
         Upstream("SOCKS4"),
         {Bytes({0, 0x5B, 0, 0, 0, 0, 0, 0})},
         AttemptFailure::Refused},
        {"socks4 garbage", Upstream("SOCKS4"), {"HTTP/1.1"}, AttemptFailure::Broken},
        {"socks5 no acceptable method, no credentials",
         Upstream("SOCKS5"),
         {Bytes({5, 0xFF})},
         AttemptFailure::NeedPassword},
        {"socks5 no acceptable method with credentials",
         Upstream("SOCKS5", "a", "b"),
         {Bytes({5, 0xFF})},
         AttemptFailure::Broken},
        {"socks5 credentials refused",
         Upstream("SOCKS5", "a", "b"),
         {Bytes({5, 2}), Bytes({1, 1})},
         AttemptFailure::NeedPassword},
        {"socks5 target refused",
         Upstream("SOCKS5"),
         {Bytes({5, 0}), Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})},
         AttemptFailure::Refused},
        {"socks5 not allowed with credentials",
         Upstream("SOCKS5", "a", "b"),
         {Bytes({5, 2}), Bytes({1, 0}), Bytes({5, 2, 0, 1, 0, 0, 0, 0, 0, 0})},
         AttemptFailure::NeedPassword},
        {"socks5 wrong version", Upstream("SOCKS5"), {Bytes({4, 0})}, AttemptFailure::Broken},
    };
    for (const Case& c : cases) {
        const Exchanged run = Exchange(c.upstream, Tunnel("127.0.0.1:443"), c.answers);
        EXPECT_EQ(run.step, Step::Failed) << c.name;
        EXPECT_EQ(run.failure, c.failure) << c.name;
    }
    // SOCKS4 carries only IPv4 addresses, so an IPv6 target fails on the first Feed, before any
    // answer, and counts as Refused.
    const Exchanged ipv6 = Exchange(Upstream("SOCKS4"), Tunnel("[::1]:443"), {});
    EXPECT_EQ(ipv6.step, Step::Failed);
    EXPECT_EQ(ipv6.failure, AttemptFailure::Refused);
}

// A wait that runs out is the upstream's fault only while it owes an answer of its own; once it
// holds the request for the target, the target may be the silent one (a firewalled host).
TEST(UpstreamHandshakeTest, SilenceIsTheUpstreamsFaultOnlyBeforeItReachesForTheTarget)
{
    struct Case {
        const char* name;
        ProxyServer upstream;
        std::vector<std::string> answers; // all the upstream said before it fell silent
        AttemptFailure failure;
    };
    const std::vector<Case> cases = {
        {"http connect sent", Upstream("HTTP"), {}, AttemptFailure::Unanswered},
        {"https connect sent", Upstream("HTTPS"), {}, AttemptFailure::Unanswered},
        {"http answer begun", Upstream("HTTP"), {"HTTP/1.1 2"}, AttemptFailure::Unanswered},
        {"socks4 request sent", Upstream("SOCKS4"), {}, AttemptFailure::Unanswered},
        {"socks5 greeting unanswered", Upstream("SOCKS5"), {}, AttemptFailure::Broken},
        {"socks5 credentials unanswered",
         Upstream("SOCKS5", "a", "b"),
         {Bytes({5, 2})},
         AttemptFailure::Broken},
        {"socks5 connect sent", Upstream("SOCKS5"), {Bytes({5, 0})}, AttemptFailure::Unanswered},
        {"socks5 connect sent after credentials",
         Upstream("SOCKS5", "a", "b"),
         {Bytes({5, 2}), Bytes({1, 0})},
         AttemptFailure::Unanswered},
    };
    const FrontRequest request = Tunnel("127.0.0.1:443");
    for (const Case& c : cases) {
        UpstreamHandshake handshake(*UpstreamKindOf(c.upstream.type), c.upstream, request);
        std::string in;
        // Each prefix must leave the handshake still waiting, so SilenceFailure judges a real
        // mid-exchange state and not a finished one.
        EXPECT_EQ(handshake.Feed(in), Step::NeedMore) << c.name;
        for (const std::string& answer : c.answers) {
            in += answer;
            EXPECT_EQ(handshake.Feed(in), Step::NeedMore) << c.name;
        }
        EXPECT_EQ(handshake.SilenceFailure(), c.failure) << c.name;
    }
}

TEST(UpstreamHandshakeTest, OnlyTypesThatCarryConnectionsServe)
{
    // Type names match regardless of case; a bare "SOCKS" names no version and is not accepted.
    EXPECT_EQ(UpstreamKindOf("socks5"), UpstreamKind::Socks5);
    EXPECT_EQ(UpstreamKindOf("HTTPS"), UpstreamKind::HttpsConnect);
    EXPECT_FALSE(UpstreamKindOf("FTP"));
    EXPECT_FALSE(UpstreamKindOf("SOCKS"));
}

} // namespace
} // namespace tessival::serve
