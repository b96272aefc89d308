#include "serve/FrontReader.h"

#include "serve/Base64.h"

#include <gtest/gtest.h>
#include <string>

namespace tessival::serve {
namespace {

using Step = FrontReader::Step;

struct Fed {
    Step step;
    std::string replies;
    std::string left;
    FrontRequest request;
};

// Feeds `bytes` one byte at a time (the hardest cut), as a slow client would send them.
Fed FeedByteByByte(const std::string& bytes, const FrontCredentials& credentials,
                   std::size_t maxHead = 4096)
{
    FrontReader reader(maxHead, credentials);
    Fed fed{Step::NeedMore, {}, {}, {}};
    std::string in;
    for (std::size_t i = 0; i < bytes.size() && fed.step == Step::NeedMore; ++i) {
        in += bytes[i];
        fed.step = reader.Feed(in, fed.replies);
        if (fed.step != Step::NeedMore)
            in += bytes.substr(i + 1);
    }
    fed.left = in;
    fed.request = reader.Request();
    return fed;
}

const FrontCredentials kOpen{};
const FrontCredentials kGuarded{"alice", "s3cret"};

std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values)
        out += static_cast<char>(v);
    return out;
}

TEST(FrontReaderTest, HttpRequestsThatAreServed)
{
    const Fed connect =
        FeedByteByByte("CONNECT 127.0.0.1:8443 HTTP/1.1\r\nHost: x\r\n\r\n\x16\x03", kOpen);
    ASSERT_EQ(connect.step, Step::Ready);
    EXPECT_TRUE(connect.request.tunnel);
    EXPECT_EQ(connect.request.target.Authority(), "127.0.0.1:8443");
    EXPECT_EQ(connect.left, "\x16\x03"); // the TLS hello that followed goes through the tunnel
    EXPECT_EQ(connect.replies, "");

    const Fed get = FeedByteByByte("GET http://Example.test/a/b?c=d#frag HTTP/1.1\r\n"
                                   "Host: Example.test\r\nProxy-Connection: keep-alive\r\n"
                                   "Proxy-Authorization: Basic Zm9vOmJhcg==\r\nAccept: */*\r\n"
                                   "Connection: X-Hop, x-trace , Content-Length\r\nx-hop: 1\r\n"
                                   "X-Trace: 2\r\nTE: trailers\r\nUpgrade: h2c\r\n\r\nBODY",
                                   kOpen);
    ASSERT_EQ(get.step, Step::Ready);
    EXPECT_FALSE(get.request.tunnel);
    EXPECT_EQ(get.request.target.Authority(), "Example.test:80");
    EXPECT_EQ(get.request.target.kind, Target::Kind::Name);
    EXPECT_EQ(get.request.forward.path, "/a/b?c=d");
    EXPECT_EQ(get.left, "BODY");
    // Hop-by-hop headers, credentials above all, are never passed on, nor those Connection
    // names (except the body's framing, which the upstream reads as the relay does).
    const std::vector<std::pair<std::string, std::string>> headers = {{"Host", "Example.test"},
                                                                      {"Accept", "*/*"}};
    EXPECT_EQ(get.request.forward.headers, headers);
}

TEST(FrontReaderTest, HttpRequestsThatAreRefused)
{
    struct Case {
        std::string bytes;
        std::string status; // the reply's status line start
    };
    const std::vector<Case> cases = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},          // not a proxy request
        {"GET https://x/ HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},            // https is for CONNECT
        {"CONNECT example.test HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},      // no port
        {"CONNECT 127.0.0.1:0 HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},       // port 0
        {"GET http://x/ HTTP/1.1\r\nno colon\r\n\r\n", "HTTP/1.1 400"}, // broken header
        {"GET http://a b/ HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},           // three words only
        {"HELLO\r\n\r\n", "HTTP/1.1 400"},
        {"GET http://x/ HTTP/1.1\r\nX: " + std::string(5000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
        {"GET http://x/ HTTP/1.1\r\nX: " + std::string(5000, 'a'), "HTTP/1.1 431"}, // never ends
        // A body the relay could not find the end of, as the upstream would read it.
        {"POST http://x/ HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", "HTTP/1.1 400"},
        {"POST http://x/ HTTP/1.1\r\nContent-Length: \r\n\r\n", "HTTP/1.1 400"},
        {"POST http://x/ HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
         "HTTP/1.1 400"},
        {"POST http://x/ HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 400"},
        // A line end the front does not see as one, where an upstream may: it would carry a
        // header past the front (a second Proxy-Authorization, a smuggled request).
        {"GET http://x/ HTTP/1.1\r\nX: y\nProxy-Authorization: Basic eDp5\r\n\r\n", "HTTP/1.1 400"},
        {"GET http://x/ HTTP/1.1\r\nX: y\rProxy-Authorization: Basic eDp5\r\n\r\n", "HTTP/1.1 400"},
        {"CONNECT 127.0.0.1:443 HTTP/1.1\nX: y\r\n\r\n", "HTTP/1.1 400"},
        {"GET http://x/ HTTP/1.1\r\nX: y\n\r\n\r\n", "HTTP/1.1 400"},
        {"GET http://x/\n HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
        // Bare LF line ends throughout: refused at the first, not left to the timeout.
        {"GET http://x/ HTTP/1.1\nHost: x\n\n", "HTTP/1.1 400"},
        {"GET http://x/ HTTP/1.1\nHost: x\n", "HTTP/1.1 400"},
        // Header names an upstream may read otherwise than the front does.
        {"GET http://x/ HTTP/1.1\r\nProxy-Authorization : Basic eDp5\r\n\r\n", "HTTP/1.1 400"},
        {"GET http://x/ HTTP/1.1\r\nX: y\r\n Proxy-Authorization: Basic eDp5\r\n\r\n",
         "HTTP/1.1 400"},
        {"GET http://x/ HTTP/1.1\r\nX\x01Y: z\r\n\r\n", "HTTP/1.1 400"},
    };
    for (const Case& c : cases) {
        const Fed fed = FeedByteByByte(c.bytes, kOpen);
        EXPECT_EQ(fed.step, Step::Close) << c.bytes.substr(0, 60);
        EXPECT_TRUE(fed.replies.starts_with(c.status)) << c.bytes.substr(0, 60) << fed.replies;
    }
    // Neither HTTP nor SOCKS5: closed without a word.
    for (const std::string garbage : {"\x16\x03\x01", "\x04\x01\x00\x50", "get http://x/"}) {
        const Fed fed = FeedByteByByte(garbage, kOpen);
        EXPECT_EQ(fed.step, Step::Close);
        EXPECT_EQ(fed.replies, "");
    }
}

// Where a forwarded request's body ends, wherever the bytes are cut.
TEST(FrontReaderTest, RequestBodyEndsWhereItsFramingSays)
{
    const Fed chunked = FeedByteByByte("POST http://x/ HTTP/1.1\r\nContent-Length: 3\r\n"
                                       "Transfer-Encoding: gzip, chunked\r\n\r\n",
                                       kOpen);
    ASSERT_EQ(chunked.step, Step::Ready);
    EXPECT_TRUE(chunked.request.forward.chunked);
    // The upstream finds the end by the chunks too: the length is not passed on.
    for (const auto& header : chunked.request.forward.headers)
        EXPECT_NE(header.first, "Content-Length");

    struct Case {
        RequestBody body;
        std::string bytes;
        std::size_t length; // of the body at the front of `bytes`
    };
    const std::string after = "GET http://x/ HTTP/1.1\r\n\r\n";
    const std::string chunks = "4;name=v\r\nWiki\r\nA\r\n0123456789\r\n0\r\nT: 1\r\n\r\n";
    const std::vector<Case> cases = {
        {RequestBody::Fixed(0), after, 0},
        {RequestBody::Fixed(5), "hello" + after, 5},
        {RequestBody::Chunked(), "0\r\n\r\n" + after, 5},
        {RequestBody::Chunked(), chunks + after, chunks.size()},
        {RequestBody::Chunked(), "zz\r\n" + after, 0},   // not chunks: nothing is passed on
        {RequestBody::Chunked(), "1\r\nabX" + after, 4}, // no line end after the data
    };
    for (const Case& c : cases) {
        // Whole, then cut at every point: the same end.
        RequestBody whole = c.body;
        EXPECT_EQ(whole.Take(c.bytes), c.length) << c.bytes;
        EXPECT_TRUE(whole.Ended()) << c.bytes;
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            RequestBody pieces = c.body;
            std::size_t taken = pieces.Take(std::string_view(c.bytes).substr(0, cut));
            if (taken == cut)
                taken += pieces.Take(std::string_view(c.bytes).substr(cut));
            EXPECT_EQ(taken, c.length) << c.bytes << " cut at " << cut;
        }
    }
}

TEST(FrontReaderTest, HttpFrontCredentials)
{
    const std::string request = "CONNECT 127.0.0.1:443 HTTP/1.1\r\n";
    const auto with = [&](const std::string& header) {
        return FeedByteByByte(request + header + "\r\n", kGuarded);
    };
    const Fed missing = with("");
    EXPECT_EQ(missing.step, Step::Close);
    EXPECT_TRUE(missing.replies.starts_with("HTTP/1.1 407"));
    EXPECT_NE(missing.replies.find("Proxy-Authenticate: Basic"), std::string::npos);
    for (const std::string wrong : {"alice:wrong", "alice:s3cret ", "bob:s3cret", "alice"})
        EXPECT_EQ(with("Proxy-Authorization: Basic " + Base64Encode(wrong) + "\r\n").step,
                  Step::Close)
            << wrong;
    EXPECT_EQ(with("Proxy-Authorization: Digest " + Base64Encode("alice:s3cret") + "\r\n").step,
              Step::Close);
    EXPECT_EQ(with("proxy-authorization: basic " + Base64Encode("alice:s3cret") + "\r\n").step,
              Step::Ready);
}

TEST(FrontReaderTest, Socks5WithoutCredentials)
{
    const Fed byName = FeedByteByByte(Bytes({5, 1, 0}) + Bytes({5, 1, 0, 3, 9}) + "localhost" +
                                          Bytes({0x1F, 0x90}) + "GET",
                                      kOpen);
    ASSERT_EQ(byName.step, Step::Ready);
    EXPECT_EQ(byName.replies, Bytes({5, 0}));
    EXPECT_EQ(byName.request.target.Authority(), "localhost:8080");
    EXPECT_EQ(byName.left, "GET");

    const Fed byAddress = FeedByteByByte(Bytes({5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 2, 0, 80}), kOpen);
    ASSERT_EQ(byAddress.step, Step::Ready);
    EXPECT_EQ(byAddress.request.target.kind, Target::Kind::Ipv4);
    EXPECT_EQ(byAddress.request.target.ipv4, 0x7F000002u);

    const Fed ipv6 = FeedByteByByte(
        Bytes({5, 1, 0, 5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 187}),
        kOpen);
    ASSERT_EQ(ipv6.step, Step::Ready);
    EXPECT_EQ(ipv6.request.target.Authority(), "[0000:0000:0000:0000:0000:0000:0000:0001]:443");

    struct Case {
        std::string bytes;
        std::string replies;
    };
    const std::vector<Case> refused = {
        {Bytes({5, 1, 1}), Bytes({5, 0xFF})}, // only GSSAPI
        {Bytes({5, 1, 0, 5, 2, 0, 1, 127, 0, 0, 1, 0, 80}),
         Bytes({5, 0}) + Bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0})}, // BIND
        {Bytes({5, 1, 0, 5, 1, 0, 9, 0}),
         Bytes({5, 0}) + Bytes({5, 8, 0, 1, 0, 0, 0, 0, 0, 0})}, // address type
        {Bytes({5, 1, 0, 5, 1, 0, 3, 0, 0, 80}),
         Bytes({5, 0}) + Bytes({5, 4, 0, 1, 0, 0, 0, 0, 0, 0})}, // empty name
    };
    for (const Case& c : refused) {
        const Fed fed = FeedByteByByte(c.bytes, kOpen);
        EXPECT_EQ(fed.step, Step::Close);
        EXPECT_EQ(fed.replies, c.replies);
    }
}

// Words after the user name choose the pool; an open front takes any password, and a name that
// is not words asks for nothing.
TEST(FrontReaderTest, UserNameWordsChooseThePool)
{
    const auto http = [](const std::string& login, const FrontCredentials& front) {
        return FeedByteByByte("GET http://127.0.0.1/ HTTP/1.1\r\nProxy-Authorization: Basic " +
                                  Base64Encode(login) + "\r\n\r\n",
                              front);
    };
    const Fed guarded = http("alice-session-s1-country-de-min-success-80:s3cret", kGuarded);
    ASSERT_EQ(guarded.step, Step::Ready);
    EXPECT_EQ(guarded.request.words, (RouteWords{"s1", "", "DE", "", 80}));
    EXPECT_EQ(guarded.request.wordsText, "session-s1-country-de-min-success-80");
    EXPECT_EQ(http("alice:s3cret", kGuarded).request.words, RouteWords{});

    const Fed open = http("type-socks5-level-elite:any", kOpen);
    ASSERT_EQ(open.step, Step::Ready);
    EXPECT_EQ(open.request.words, (RouteWords{"", "SOCKS5", "", "elite", 0}));
    EXPECT_EQ(http("someone:any", kOpen).step, Step::Ready);

    struct Refused {
        std::string login;
        const FrontCredentials& front;
        const char* reply;
    };
    for (const Refused& c : {
             Refused{"alicex-session-s1:s3cret", kGuarded, "HTTP/1.1 407"},
             Refused{"alice-session-s1:wrong", kGuarded, "HTTP/1.1 407"},
             Refused{"alice-colour-red:s3cret", kGuarded, "HTTP/1.1 400"},
             Refused{"alice-session:s3cret", kGuarded, "HTTP/1.1 400"},
             Refused{"country-deu:any", kOpen, "HTTP/1.1 400"},
             Refused{"type-ftp:any", kOpen, "HTTP/1.1 400"},
             Refused{"session-s1-min-success-101:any", kOpen, "HTTP/1.1 400"},
             // A mistyped word is not taken for a plain user name.
             Refused{"sesion-abc:any", kOpen, "HTTP/1.1 400"},
             Refused{"Colour-red:any", kOpen, "HTTP/1.1 400"},
             Refused{"session-s1-colour-red:any", kOpen, "HTTP/1.1 400"},
         }) {
        const Fed fed = http(c.login, c.front);
        EXPECT_EQ(fed.step, Step::Close) << c.login;
        EXPECT_TRUE(fed.replies.starts_with(c.reply)) << c.login << ": " << fed.replies;
    }
    EXPECT_NE(http("sesion-abc:any", kOpen)
                  .replies.find("unknown word 'sesion' (known: session, type, country, level, "
                                "min-success)"),
              std::string::npos);
    // Plain names without "-" words stay plain logins on an open front.
    for (const std::string plain : {"someone:any", "john_doe:x", "12-34:x", "-x:y"})
        EXPECT_EQ(http(plain, kOpen).step, Step::Ready) << plain;

    // SOCKS5 on an open front asks for the login whenever one is offered, to read its words.
    const std::string login = "session-s2-type-http";
    const Fed socks = FeedByteByByte(Bytes({5, 2, 0, 2}) + Bytes({1, int(login.size())}) + login +
                                         Bytes({1, 'x'}) + Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 80}),
                                     kOpen);
    ASSERT_EQ(socks.step, Step::Ready);
    EXPECT_EQ(socks.replies, Bytes({5, 2, 1, 0}));
    EXPECT_EQ(socks.request.words, (RouteWords{"s2", "HTTP", "", "", 0}));
    const Fed badWords =
        FeedByteByByte(Bytes({5, 1, 2}) + Bytes({1, 9}) + "type-ftp1" + Bytes({1, 'x'}), kOpen);
    EXPECT_EQ(badWords.step, Step::Close);
    EXPECT_EQ(badWords.replies, Bytes({5, 2, 1, 1}));
    FrontReader mistyped(4096, kOpen);
    std::string in = Bytes({5, 1, 2}) + Bytes({1, 10}) + "sesion-abc" + Bytes({1, 'x'});
    std::string out;
    EXPECT_EQ(mistyped.Feed(in, out), Step::Close);
    EXPECT_EQ(out, Bytes({5, 2, 1, 1}));
    EXPECT_NE(mistyped.Why().find("unknown word 'sesion'"), std::string::npos) << mistyped.Why();
}

TEST(FrontReaderTest, Socks5FrontCredentials)
{
    const std::string request = Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 80});
    const Fed right = FeedByteByByte(
        Bytes({5, 2, 0, 2}) + Bytes({1, 5}) + "alice" + Bytes({6}) + "s3cret" + request, kGuarded);
    ASSERT_EQ(right.step, Step::Ready);
    EXPECT_EQ(right.replies, Bytes({5, 2, 1, 0}));

    const Fed wrong = FeedByteByByte(
        Bytes({5, 1, 2}) + Bytes({1, 5}) + "alice" + Bytes({5}) + "s3cre" + request, kGuarded);
    EXPECT_EQ(wrong.step, Step::Close);
    EXPECT_EQ(wrong.replies, Bytes({5, 2, 1, 1}));

    // A client that offers no user name and password is not let in without one.
    const Fed none = FeedByteByByte(Bytes({5, 1, 0}) + request, kGuarded);
    EXPECT_EQ(none.step, Step::Close);
    EXPECT_EQ(none.replies, Bytes({5, 0xFF}));
}

TEST(FrontReaderTest, Base64RoundTrip)
{
    for (const std::string& text :
         {std::string(""), std::string("a"), std::string("ab"), std::string("abc"),
          std::string("alice:s3cret"), std::string("\xff\x00\x10", 3)})
        EXPECT_EQ(Base64Decode(Base64Encode(text)), text);
    EXPECT_EQ(Base64Encode("alice:s3cret"), "YWxpY2U6czNjcmV0");
    EXPECT_FALSE(Base64Decode("a$bc"));
    EXPECT_FALSE(Base64Decode("abcde"));
    // Padding is optional; anything else outside the standard alphabet is refused, also where
    // a decoder would pass over it at either end.
    EXPECT_EQ(Base64Decode("YWxpY2U"), "alice");
    EXPECT_EQ(Base64Decode("YWxpY2U="), "alice");
    EXPECT_EQ(Base64Decode("YWI"), "ab");
    for (const char* text : {" YWJj", "YWJj\n", "YW Jj", "-YWJj", "YWJj-", "YW=Jj", "YWJj_"})
        EXPECT_FALSE(Base64Decode(text)) << text;
}

} // namespace
} // namespace tessival::serve
