// Whose fault a failure is, against real HTTP proxies (squid, tinyproxy, privoxy) and a
// scripted one: a dead target and a site that refuses one upstream are charged to the pair
// (upstream, site), never to the upstream, and a dead target gets one answer.
#include "serve/AdminPages.h"
#include "support/net/LoopbackServers.h"
#include "support/net/PrivoxyServer.h"
#include "support/net/TinyproxyServer.h"
#include "tests/serve/ServeFixture.h"

#include <chrono>
#include <gtest/gtest.h>

namespace tessival::test::net {
namespace {

using namespace std::chrono_literals;

constexpr char kBody[] = "reached-the-site-7c41";
// Hosts of loopback where nothing listens but what a test names.
constexpr char kDeadHost[] = "127.0.0.9";
constexpr char kOtherHost[] = "127.0.0.3";

// An HTTP proxy that answers by itself: the site on 127.0.0.1 refuses it (403), the dead host
// cannot be reached through it (502), every other site answers.
class PickyUpstream final {
public:
    PickyUpstream()
        : peer_([this](PeerConnection& connection) {
            const std::string head = connection.ReadUntil("\r\n\r\n");
            const std::string line = head.substr(0, head.find("\r\n"));
            if (line.find("//127.0.0.1:") != std::string::npos) {
                ++refused;
                connection.Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 6\r\n\r\nno you");
            } else if (line.find(std::string("//") + kDeadHost) != std::string::npos) {
                connection.Send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 4\r\n\r\ngone");
            } else {
                ++served;
                connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\npicky");
            }
            connection.ReadToEnd(2s);
        })
    {
    }
    std::uint16_t Port() const { return peer_.Port(); }
    std::atomic<int> refused{0};
    std::atomic<int> served{0};

private:
    LoopbackPeer peer_;
};

class TargetFailuresTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            web = std::make_unique<NginxServer>(std::vector<WebPage>{{"/page.html", kBody}});
            squid = std::make_unique<SquidServer>();
            tinyproxy = std::make_unique<TinyproxyServer>();
            privoxy = std::make_unique<PrivoxyServer>();
        } catch (const std::exception& error) {
            startError = error.what();
        }
    }
    static void TearDownTestSuite()
    {
        privoxy.reset();
        tinyproxy.reset();
        squid.reset();
        web.reset();
    }
    void SetUp() override { ASSERT_EQ(startError, ""); }

    static std::vector<ProxyServer> Upstreams(const PickyUpstream& picky)
    {
        return {Upstream("HTTP", squid->Port()), Upstream("HTTP", picky.Port()),
                Upstream("HTTP", tinyproxy->Port()), Upstream("HTTP", privoxy->Port())};
    }

    static inline std::string startError;
    static inline std::unique_ptr<NginxServer> web;
    static inline std::unique_ptr<SquidServer> squid;
    static inline std::unique_ptr<TinyproxyServer> tinyproxy;
    static inline std::unique_ptr<PrivoxyServer> privoxy;
};

// A front over the three proxies and the picky one, with every upstream tried for one request
// and an admin listener on `admin`.
class Front final {
public:
    Front(std::vector<ProxyServer> upstreams, const std::string& admin)
        : pool(std::move(upstreams), serve::MakePickRule("round-robin"), 1)
        , server(pool, {}, Limits())
    {
        std::string error;
        EXPECT_TRUE(server.Listen("127.0.0.1:0", error)) << error;
        adminListening = server.ListenAdmin(admin, {}, {}, adminError);
        thread_ = std::thread([this] { server.Serve(stop_); });
    }
    ~Front()
    {
        stop_ = true;
        thread_.join();
    }
    std::string Proxy() const { return "http://127.0.0.1:" + std::to_string(server.Port()); }
    CurlAnswer Get(const std::string& url) const { return Curl({"-x", Proxy(), url}); }

    serve::UpstreamPool pool;
    serve::ServeServer server;
    bool adminListening = false;
    std::string adminError;

private:
    static serve::ServeLimits Limits()
    {
        serve::ServeLimits limits;
        limits.attempts = 4;
        return limits;
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string DeadUrl()
{
    // Nothing listens on the dead host; the port is one nothing on 127.0.0.1 can take either.
    static const std::uint16_t port = RefusedLoopbackPort();
    return std::string("http://") + kDeadHost + ":" + std::to_string(port) + "/missing";
}

TEST_F(TargetFailuresTest, DeadTargetGetsOneAnswerAndSetsNothingAside)
{
    PickyUpstream picky;
    Front front(Upstreams(picky), "localhost:0");
    ASSERT_TRUE(front.adminListening) << front.adminError;
    const std::string admin = "http://localhost:" + std::to_string(front.server.AdminPort());

    // Each upstream answers the dead target its own way (503, 500, 502, ...); the client
    // hears one answer, and one at once after the first.
    for (int i = 0; i < 4; ++i) {
        const CurlAnswer answer = front.Get(DeadUrl());
        EXPECT_EQ(answer.status, "502") << "request " << i << ": " << answer.body << answer.err;
        EXPECT_TRUE(answer.body.starts_with("the target could not be reached through "))
            << answer.body;
    }
    const serve::ServeCounts counts = front.server.Counts();
    EXPECT_EQ(counts.upstreams.setAside, 0u);
    EXPECT_EQ(counts.upstreams.inUse, 4u);
    EXPECT_EQ(counts.failed, 4u);
    EXPECT_TRUE(front.pool.TakeSuspects().empty()); // it failed everywhere: the target's fault
    EXPECT_TRUE(front.pool.TakeLearned().empty());
    EXPECT_EQ(Curl({admin + "/health"}).status, "200");
    // Every upstream is skipped for the dead host, none for another site.
    EXPECT_EQ(Curl({admin + "/proxies?format=txt&site=" + kDeadHost}).body, "");
    const CurlAnswer metrics = Curl({admin + "/metrics"});
    EXPECT_NE(metrics.body.find(std::string("tessival_site_skipped_upstreams{site=\"") + kDeadHost +
                                "\"} 4"),
              std::string::npos)
        << metrics.body;

    // The site that lives is served as before, through any of them.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(front.Get(web->HttpUrl("/page.html")).body, kBody) << i;
}

TEST_F(TargetFailuresTest, SiteThatRefusesOneUpstreamIsServedByTheOthers)
{
    PickyUpstream picky;
    Front front(Upstreams(picky), "127.0.0.1:0");
    ASSERT_TRUE(front.adminListening) << front.adminError;
    const std::string admin = "http://127.0.0.1:" + std::to_string(front.server.AdminPort());

    for (int i = 0; i < 6; ++i) {
        const CurlAnswer answer = front.Get(web->HttpUrl("/page.html"));
        EXPECT_EQ(answer.status, "200") << i << answer.err;
        EXPECT_EQ(answer.body, kBody) << i;
    }
    EXPECT_EQ(picky.refused.load(), 1); // refused once, skipped for that site since

    // It goes on serving other sites; the real proxies cannot reach that one, so each request
    // lands on it.
    const std::string other = std::string("http://") + kOtherHost + ":9/";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(front.Get(other).body, "picky") << i;
    EXPECT_EQ(picky.served.load(), 3);
    EXPECT_EQ(front.server.Counts().upstreams.setAside, 0u);

    const std::string pickyLine = "127.0.0.1:" + std::to_string(picky.Port()) + "@HTTP\n";
    const std::string forSite = Curl({admin + "/proxies?format=txt&site=127.0.0.1"}).body;
    EXPECT_EQ(forSite.find(pickyLine), std::string::npos) << forSite;
    EXPECT_EQ(Count(forSite, "@HTTP\n"), 3u) << forSite;
    EXPECT_NE(Curl({admin + "/proxies?format=txt&site=" + kOtherHost}).body.find(pickyLine),
              std::string::npos);
    const CurlAnswer pick = Curl({admin + "/proxy?site=127.0.0.1"});
    EXPECT_EQ(pick.status, "200");
    EXPECT_EQ(pick.body.find("\"port\":" + std::to_string(picky.Port()) + ","), std::string::npos)
        << pick.body;
    // A filter the page does not know is refused, not ignored.
    const CurlAnswer mistyped = Curl({admin + "/proxies?colour=red"});
    EXPECT_EQ(mistyped.status, "400");
    EXPECT_NE(mistyped.body.find("unknown parameter 'colour'"), std::string::npos) << mistyped.body;
}

// Clients that speak wrongly hear so at once; the front goes on serving.
TEST_F(TargetFailuresTest, BareLineEndsAndMistypedWordsAreRefusedAtOnce)
{
    PickyUpstream picky;
    Front front(Upstreams(picky), "[::1]:0");
    EXPECT_TRUE(front.adminListening) << front.adminError;
    {
        RawClient client(front.server.Port());
        ASSERT_TRUE(
            client->Send("GET " + web->HttpUrl("/page.html") + " HTTP/1.1\nHost: 127.0.0.1\n\n"));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(client->ReadToEnd(5s).starts_with("HTTP/1.1 400"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
    const CurlAnswer mistyped =
        Curl({"-x", "http://sesion-abc:x@127.0.0.1:" + std::to_string(front.server.Port()),
              web->HttpUrl("/page.html")});
    EXPECT_EQ(mistyped.status, "400");
    EXPECT_NE(mistyped.body.find("unknown word 'sesion'"), std::string::npos) << mistyped.body;
    const CurlAnswer socks =
        Curl({"-x", "socks5h://colour-red:x@127.0.0.1:" + std::to_string(front.server.Port()),
              web->HttpUrl("/page.html")});
    EXPECT_NE(socks.exitCode, 0);
    EXPECT_EQ(front.Get(web->HttpUrl("/page.html")).body, kBody);
    if (front.adminListening) {
        const CurlAnswer health =
            Curl({"-g", "http://[::1]:" + std::to_string(front.server.AdminPort()) + "/health"});
        EXPECT_EQ(health.status, "200") << health.err;
    }
}

} // namespace
} // namespace tessival::test::net
