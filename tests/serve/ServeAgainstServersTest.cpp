// The served port against real upstreams (squid, dante) and a real origin (nginx), with curl
// as the well-behaved client and raw sockets as the others.
#include "engine/OpenFiles.h"
#include "serve/Base64.h"
#include "support/net/LoopbackServers.h"
#include "tests/serve/ServeFixture.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tessival::test::net {
namespace {

using namespace std::chrono_literals;

constexpr char kBody[] = "served-through-upstream-5b1e";

std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values)
        out += static_cast<char>(v);
    return out;
}

// A port on 127.0.0.1 whose connects hang, as a firewalled host's do: its accept queue is full
// and never taken from, so further SYNs go unanswered.
class HangingTarget final {
public:
    HangingTarget()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listen_, 0) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        filler_ = DialLoopback(port_);
    }
    ~HangingTarget()
    {
        ::close(filler_);
        ::close(listen_);
    }
    std::uint16_t Port() const { return port_; }
    // Whether a connect to it is still pending after `wait`.
    bool Hangs(std::chrono::milliseconds wait) const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int started = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd entry{fd, POLLOUT, 0};
        const bool pending = started != 0 && errno == EINPROGRESS &&
                             ::poll(&entry, 1, static_cast<int>(wait.count())) == 0;
        ::close(fd);
        return pending;
    }

private:
    int listen_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};

class ServeAgainstServersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            web = std::make_unique<NginxServer>(std::vector<WebPage>{{"/page.html", kBody}});
            squid = std::make_unique<SquidServer>();
            guarded =
                std::make_unique<SquidServer>(SquidOptions{.user = "alice", .password = "s3cret"});
            socks = std::make_unique<DanteServer>();
            socksAuth =
                std::make_unique<DanteServer>(DanteOptions{.user = "bob", .password = "pa55"});
        } catch (const std::exception& error) {
            startError = error.what();
        }
    }
    static void TearDownTestSuite()
    {
        socksAuth.reset();
        socks.reset();
        guarded.reset();
        squid.reset();
        web.reset();
    }
    void SetUp() override { ASSERT_EQ(startError, ""); }

    static std::string Page() { return web->HttpUrl("/page.html"); }

    static inline std::string startError;
    static inline std::unique_ptr<NginxServer> web;
    static inline std::unique_ptr<SquidServer> squid;
    static inline std::unique_ptr<SquidServer> guarded;
    static inline std::unique_ptr<DanteServer> socks;
    static inline std::unique_ptr<DanteServer> socksAuth;
};

// Every way in (HTTP proxy request, CONNECT, SOCKS5) through every kind of upstream.
TEST_F(ServeAgainstServersTest, CarriesEveryClientProtocolThroughEveryUpstreamType)
{
    const std::vector<std::pair<const char*, ProxyServer>> upstreams = {
        {"squid as HTTP", Upstream("HTTP", squid->Port())},
        {"squid as HTTPS (CONNECT)", Upstream("HTTPS", squid->Port())},
        {"squid with a password", Upstream("HTTP", guarded->Port(), "alice", "s3cret")},
        {"dante as SOCKS5", Upstream("SOCKS5", socks->Port())},
        {"dante as SOCKS4", Upstream("SOCKS4", socks->Port())},
        {"dante with a password", Upstream("SOCKS5", socksAuth->Port(), "bob", "pa55")},
    };
    for (const auto& [name, upstream] : upstreams) {
        const RunningServe serve({upstream});
        const std::string front = serve.Address();
        for (const std::vector<std::string>& client :
             {std::vector<std::string>{"-x", "http://" + front, Page()},
              std::vector<std::string>{"-p", "-x", "http://" + front, Page()},
              std::vector<std::string>{"-x", "socks5h://" + front, Page()},
              std::vector<std::string>{"-x", "socks5://" + front, Page()}}) {
            const CurlAnswer answer = Curl(client);
            EXPECT_EQ(answer.exitCode, 0) << name << " " << client[client.size() - 2] << answer.err;
            EXPECT_EQ(answer.body, kBody) << name << " " << client[client.size() - 2];
        }
        EXPECT_EQ(serve.server.Counts().served, 4u) << name;
    }
}

TEST_F(ServeAgainstServersTest, FrontCredentialsAreRequired)
{
    const RunningServe serve({Upstream("HTTP", squid->Port())}, {"carol", "front-pw"});
    const std::string front = serve.Address();

    const CurlAnswer none = Curl({"-x", "http://" + front, Page()});
    EXPECT_EQ(none.status, "407");
    EXPECT_NE(none.body, kBody);
    const CurlAnswer wrong = Curl({"-x", "http://carol:nope@" + front, Page()});
    EXPECT_EQ(wrong.status, "407");
    const CurlAnswer tunnelNone = Curl({"-p", "-x", "http://" + front, Page()});
    EXPECT_NE(tunnelNone.exitCode, 0);
    EXPECT_NE(tunnelNone.body, kBody);
    for (const std::string& proxy : {"socks5h://" + front, "socks5h://carol:nope@" + front}) {
        const CurlAnswer refused = Curl({"-x", proxy, Page()});
        EXPECT_NE(refused.exitCode, 0) << proxy;
        EXPECT_NE(refused.body, kBody) << proxy;
    }
    // The refusal is the sub-negotiation's failure, 0x01 0x01, then the end.
    RawClient raw(serve.server.Port());
    ASSERT_TRUE(raw.Connected());
    ASSERT_TRUE(raw->Send(Bytes({5, 1, 2}) + Bytes({1, 5}) + "carol" + Bytes({2}) + "no"));
    EXPECT_EQ(raw->ReadToEnd(5s), Bytes({5, 2, 1, 1}));

    for (const std::vector<std::string>& client :
         {std::vector<std::string>{"-x", "http://carol:front-pw@" + front, Page()},
          std::vector<std::string>{"-p", "-x", "http://carol:front-pw@" + front, Page()},
          std::vector<std::string>{"-x", "socks5h://carol:front-pw@" + front, Page()}}) {
        const CurlAnswer answer = Curl(client);
        EXPECT_EQ(answer.body, kBody) << client[1] << client[2] << answer.err;
    }
}

// The upstream's password goes to the upstream and nowhere else: the front's client never sees
// it, and the origin gets no proxy credentials at all.
TEST_F(ServeAgainstServersTest, UpstreamCredentialsStayBetweenFrontAndUpstream)
{
    const RunningServe serve({Upstream("HTTP", guarded->Port(), "alice", "s3cret")});
    const CurlAnswer answer = Curl({"-v", "-x", "http://" + serve.Address(), Page()});
    EXPECT_EQ(answer.body, kBody);
    EXPECT_EQ(answer.err.find(serve::Base64Encode("alice:s3cret")), std::string::npos);
    EXPECT_EQ(answer.err.find("s3cret"), std::string::npos);
}

TEST_F(ServeAgainstServersTest, FailedUpstreamsAreSkippedThenSetAside)
{
    // Held by this process, so no server started meanwhile (here or by a test run beside this
    // one) can take the port and make the dead upstream work.
    const std::uint16_t dead = RefusedLoopbackPort();
    auto doomed = std::make_unique<SquidServer>();
    RunningServe serve({Upstream("HTTP", dead), Upstream("HTTP", doomed->Port()),
                        Upstream("SOCKS5", socks->Port())},
                       {}, {}, 2);
    const std::string front = serve.Address();
    for (int i = 0; i < 6; ++i) {
        const CurlAnswer answer = Curl({"-x", "http://" + front, Page()});
        EXPECT_EQ(answer.body, kBody) << "request " << i << answer.err;
    }
    EXPECT_TRUE(Eventually([&] { return serve.server.Counts().upstreams.setAside == 1; }))
        << serve.server.Counts().upstreams.setAside;
    doomed->Stop(); // killed mid-way
    for (int i = 0; i < 6; ++i) {
        const CurlAnswer answer = Curl({"-x", "socks5h://" + front, Page()});
        EXPECT_EQ(answer.body, kBody) << "request " << i << " after the kill" << answer.err;
    }
    EXPECT_TRUE(Eventually([&] { return serve.server.Counts().upstreams.setAside == 2; }))
        << serve.server.Counts().upstreams.setAside;
    const serve::ServeCounts counts = serve.server.Counts();
    EXPECT_EQ(counts.upstreams.setAside, 2u);
    EXPECT_EQ(counts.upstreams.inUse, 1u);
    EXPECT_EQ(counts.failed, 0u);
    // Nothing the traffic showed is to be written; each one set aside awaits its probe.
    EXPECT_TRUE(serve.pool.TakeLearned().empty());
    const auto suspects = serve.pool.TakeSuspects();
    ASSERT_EQ(suspects.size(), 2u);
    EXPECT_EQ(suspects[0].second.port, dead);
    EXPECT_EQ(suspects[1].second.port, serve.pool.Entry(1).port);

    // With every upstream gone, the client hears so in its own protocol.
    const RunningServe empty({Upstream("HTTP", dead)}, {}, {}, 1);
    const CurlAnswer http = Curl({"-x", "http://" + empty.Address(), Page()});
    EXPECT_EQ(http.status, "502");
    RawClient raw(empty.server.Port());
    ASSERT_TRUE(raw.Connected());
    ASSERT_TRUE(raw->Send(Bytes({5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1, 0, 80})));
    EXPECT_EQ(raw->ReadToEnd(5s), Bytes({5, 0}) + Bytes({5, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
}

// A client that tunnels to a target whose connects hang waits out the tunnel request and hears
// so, in its protocol; the upstream, which did its part, stays in use.
TEST_F(ServeAgainstServersTest, TargetThatNeverAnswersIsNotHeldAgainstTheUpstream)
{
    const HangingTarget target;
    ASSERT_TRUE(target.Hangs(300ms));
    const std::uint16_t port = target.Port();
    const std::string overHttp =
        "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string overSocks5 =
        Bytes({5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1, port >> 8, port & 0xFF});
    struct Case {
        const char* name;
        ProxyServer upstream;
        const std::string& request;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"squid, HTTP client", Upstream("HTTP", squid->Port()), overHttp, "HTTP/1.1 504 "},
        {"squid, SOCKS5 client", Upstream("HTTPS", squid->Port()), overSocks5,
         Bytes({5, 0}) + Bytes({5, 4})},
        {"dante, HTTP client", Upstream("SOCKS5", socks->Port()), overHttp, "HTTP/1.1 504 "},
    };
    for (const Case& c : cases) {
        serve::ServeLimits limits;
        limits.handshakeTimeoutMs = 1000;
        RunningServe serve({c.upstream}, {}, limits, 1);
        for (int i = 0; i < 2; ++i) {
            RawClient client(serve.server.Port());
            ASSERT_TRUE(client->Send(c.request));
            EXPECT_TRUE(client->ReadToEnd(10s).starts_with(c.answer)) << c.name;
        }
        EXPECT_EQ(serve.server.Counts().upstreams.setAside, 0u) << c.name;
        EXPECT_TRUE(serve.pool.TakeLearned().empty()) << c.name;
        const CurlAnswer answer = Curl({"-x", "http://" + serve.Address(), Page()});
        EXPECT_EQ(answer.body, kBody) << c.name << answer.err;
    }
}

// An upstream that refuses its entry's password is passed over, whether the client asked for
// a tunnel or a plain request (whose 407 never reaches the client), and is set aside.
TEST_F(ServeAgainstServersTest, UpstreamWithAWrongPasswordIsPassedOver)
{
    RunningServe serve(
        {Upstream("HTTP", guarded->Port(), "alice", "wrong"), Upstream("HTTP", squid->Port())}, {},
        {}, 2);
    for (const bool tunnel : {false, true, false}) {
        const CurlAnswer answer =
            Curl({tunnel ? "-p" : "-s", "-x", "http://" + serve.Address(), Page()});
        EXPECT_EQ(answer.body, kBody) << (tunnel ? "CONNECT " : "plain ") << answer.err;
    }
    EXPECT_EQ(serve.server.Counts().upstreams.setAside, 1u);
    EXPECT_TRUE(serve.pool.SetAside(0));
}

// A client chooses the origin: one that answers 407, passed on by the upstream, does not set a
// working upstream aside.
TEST_F(ServeAgainstServersTest, OriginThatAsksForAPasswordIsNotHeldAgainstTheUpstream)
{
    LoopbackPeer origin([](PeerConnection& connection) {
        connection.ReadUntil("\r\n\r\n");
        connection.Send("HTTP/1.1 407 Proxy Authentication Required\r\n"
                        "Proxy-Authenticate: Basic realm=\"origin\"\r\nContent-Length: 0\r\n"
                        "Connection: close\r\n\r\n");
    });
    RunningServe serve({Upstream("HTTP", squid->Port())}, {}, {}, 1);
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.Port()) + "/";
    for (int i = 0; i < 3; ++i)
        Curl({"-x", "http://" + serve.Address(), url});
    EXPECT_EQ(origin.Accepted(), 3u); // each 407 came from the origin, through the upstream
    EXPECT_EQ(serve.server.Counts().upstreams.setAside, 0u);
    EXPECT_TRUE(serve.pool.TakeLearned().empty());
    const CurlAnswer answer = Curl({"-x", "http://" + serve.Address(), Page()});
    EXPECT_EQ(answer.body, kBody) << answer.err;
}

// Clients whose way is still being opened hold every place: the next client is told so at
// once, in its protocol.
TEST_F(ServeAgainstServersTest, ConnectionLimitIsAnsweredWithARefusal)
{
    LoopbackPeer silent([](PeerConnection& connection) { connection.ReadToEnd(20s); });
    serve::ServeLimits limits;
    limits.maxConnections = 2;
    const RunningServe serve({Upstream("HTTP", silent.Port())}, {}, limits);
    const std::string connect =
        "CONNECT 127.0.0.1:" + std::to_string(web->HttpPort()) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::unique_ptr<RawClient>> opening;
    for (int i = 0; i < 2; ++i) {
        opening.push_back(std::make_unique<RawClient>(serve.server.Port()));
        ASSERT_TRUE((*opening.back())->Send(connect));
    }
    ASSERT_TRUE(Eventually([&] { return silent.Accepted() == 2; }));
    const CurlAnswer http = Curl({"-x", "http://" + serve.Address(), Page()});
    EXPECT_EQ(http.status, "503");
    RawClient socksClient(serve.server.Port());
    ASSERT_TRUE(socksClient->Send(Bytes({5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1, 0, 80})));
    EXPECT_EQ(socksClient->ReadToEnd(5s), Bytes({5, 0}) + Bytes({5, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_GE(serve.server.Counts().refused, 2u);
}

// Open tunnels hold every place: the one idle the longest makes room for a new client, the
// others go on both ways; a tunnel that carries nothing for the idle time ends, one that talks
// does not.
TEST_F(ServeAgainstServersTest, IdleTunnelsGiveWay)
{
    const std::string connect =
        "CONNECT 127.0.0.1:" + std::to_string(web->HttpPort()) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string get = "GET /page.html HTTP/1.1\r\nHost: x\r\n\r\n";
    const auto openTunnel = [&](std::uint16_t port) {
        auto client = std::make_unique<RawClient>(port);
        EXPECT_TRUE((*client)->Send(connect));
        EXPECT_EQ((*client)->ReadUntil("\r\n\r\n"), serve::kTunnelEstablished);
        return client;
    };
    {
        serve::ServeLimits limits;
        limits.maxConnections = 2;
        const RunningServe serve({Upstream("HTTP", squid->Port())}, {}, limits);
        auto oldest = openTunnel(serve.server.Port());
        auto newer = openTunnel(serve.server.Port());
        ASSERT_TRUE((*oldest)->Send(get)); // the older one talked, but before the newer one did
        EXPECT_NE((*oldest)->ReadUntil(kBody).find(kBody), std::string::npos);
        ASSERT_TRUE((*newer)->Send(get));
        EXPECT_NE((*newer)->ReadUntil(kBody).find(kBody), std::string::npos);

        const CurlAnswer answer = Curl({"-x", "http://" + serve.Address(), Page()});
        EXPECT_EQ(answer.body, kBody) << answer.status << answer.err;
        EXPECT_EQ(serve.server.Counts().refused, 0u);
        EXPECT_TRUE(ClosedWithin(**oldest, 5s)); // closed to make room
        ASSERT_TRUE((*newer)->Send(get));
        EXPECT_NE((*newer)->ReadUntil(kBody).find(kBody), std::string::npos);
    }

    serve::ServeLimits limits;
    limits.idleTimeoutMs = 2000;
    const RunningServe serve({Upstream("HTTP", squid->Port())}, {}, limits);
    auto talking = openTunnel(serve.server.Port());
    auto idle = openTunnel(serve.server.Port());
    const auto start = std::chrono::steady_clock::now();
    // Past twice the idle time, one request every 250 ms keeps a tunnel open.
    while (std::chrono::steady_clock::now() - start < 4500ms) {
        ASSERT_TRUE((*talking)->Send(get));
        ASSERT_NE((*talking)->ReadUntil(kBody).find(kBody), std::string::npos)
            << "closed while talking, after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count()
            << " ms";
        std::this_thread::sleep_for(250ms);
    }
    // The idle one was closed meanwhile, and the other one is when it falls silent.
    EXPECT_TRUE(ClosedWithin(**idle, 1s));
    EXPECT_TRUE(ClosedWithin(**talking, 10s));
}

TEST_F(ServeAgainstServersTest, HostileClientsDoNotStopAWellBehavedOne)
{
    RaiseOpenFilesLimit();
    serve::ServeLimits limits;
    limits.requestTimeoutMs = 1500;
    const RunningServe serve({Upstream("HTTP", squid->Port())}, {}, limits);
    const std::uint16_t port = serve.server.Port();

    // 2,000 connections that never say a word, more than the limit of clients at once.
    std::vector<int> idle;
    for (int i = 0; i < 2000; ++i) {
        const int fd = DialLoopback(port);
        ASSERT_GE(fd, 0) << "connection " << i;
        idle.push_back(fd);
    }
    RawClient silent(port);
    RawClient garbage(port);
    ASSERT_TRUE(garbage->Send("\x16\x03\x01\x02\x00 not a request"));
    RawClient huge(port);
    std::thread hugeHead([&] {
        huge->Send("GET http://127.0.0.1/ HTTP/1.1\r\nX-Fill: " + std::string(1 << 20, 'a'), 5s);
    });

    const auto start = std::chrono::steady_clock::now();
    const CurlAnswer answer = Curl({"-x", "http://" + serve.Address(), Page()});
    EXPECT_EQ(answer.body, kBody) << answer.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

    EXPECT_EQ(garbage->ReadToEnd(2s), ""); // closed without a word
    hugeHead.join();
    const std::string tooLarge = huge->ReadToEnd(3s);
    EXPECT_TRUE(tooLarge.empty() || tooLarge.starts_with("HTTP/1.1 431")) << tooLarge.substr(0, 40);
    // The silent one is closed by the request timeout.
    const auto silentSince = std::chrono::steady_clock::now();
    EXPECT_EQ(silent->ReadToEnd(5s), "");
    EXPECT_LT(std::chrono::steady_clock::now() - silentSince, 3s);
    for (const int fd : idle)
        ::close(fd);
    EXPECT_GE(serve.server.Counts().rejected, 3u);
}

// Half-close: a client that ends its sending side still gets the whole answer through a tunnel.
TEST_F(ServeAgainstServersTest, TunnelKeepsTheAnswerAfterTheClientHalfCloses)
{
    const RunningServe serve({Upstream("SOCKS5", socks->Port())});
    RawClient raw(serve.server.Port());
    const std::uint16_t webPort = web->HttpPort();
    ASSERT_TRUE(
        raw->Send(Bytes({5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1, webPort >> 8, webPort & 0xFF})));
    EXPECT_EQ(raw->ReadExactly(12), Bytes({5, 0}) + Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(raw->Send("GET /page.html HTTP/1.0\r\n\r\n"));
    ::shutdown(raw->Fd(), SHUT_WR);
    EXPECT_NE(raw->ReadToEnd(5s).find(kBody), std::string::npos);
}

// A forwarded request's body reaches the upstream and nothing after it: a second request sent
// on the same connection would carry the front's credentials to a stranger's proxy. That
// request is read by the front as a request of its own.
TEST(ServeForwardTest, NothingPastTheBodyReachesTheUpstream)
{
    const std::string authorization =
        "Proxy-Authorization: Basic " + serve::Base64Encode("carol:front-pw") + "\r\n";
    const std::string second = "GET http://127.0.0.1:9/second HTTP/1.1\r\nHost: x\r\n" +
                               authorization + "Connection: close\r\n\r\n";
    struct Case {
        const char* name;
        std::string framing; // the body's header line
        std::string body;
    };
    for (const Case& c : {
             Case{"length", "Content-Length: 5\r\n", "hello"},
             Case{"no body", "", ""},
             Case{"chunked", "Transfer-Encoding: chunked\r\n",
                  "2;x=y\r\nhe\r\n3\r\nllo\r\n0\r\nTrailer-Field: t\r\n\r\n"},
         }) {
        LoopbackPeer upstream([&](PeerConnection& connection) {
            connection.ReadUntil("\r\n\r\n");
            connection.ReadExactly(c.body.size(), 2s);
            connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            connection.ReadToEnd(1s);
        });
        const RunningServe serve({Upstream("HTTP", upstream.Port())}, {"carol", "front-pw"});
        RawClient raw(serve.server.Port());
        ASSERT_TRUE(raw.Connected());
        ASSERT_TRUE(raw->Send("POST http://127.0.0.1:9/first HTTP/1.1\r\nHost: x\r\n" +
                              authorization + c.framing + "\r\n" + c.body + second));
        EXPECT_NE(raw->ReadToEnd(5s).find("\r\n\r\nok"), std::string::npos) << c.name;
        upstream.Stop();
        const std::string received = upstream.Received();
        EXPECT_NE(received.find("/first"), std::string::npos) << c.name;
        EXPECT_NE(received.find(c.body), std::string::npos) << c.name;
        EXPECT_EQ(received.find(second), std::string::npos) << c.name << ": " << received;
        EXPECT_EQ(received.find(serve::Base64Encode("carol:front-pw")), std::string::npos)
            << c.name;
    }
}

} // namespace
} // namespace tessival::test::net
