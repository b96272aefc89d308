// The gateway's routing and admin listener in this process, against scripted upstreams that
// say who they are: sessions, rotation, filters, and clients of the admin listener that do not
// behave.
#include "serve/Base64.h"
#include "tests/serve/ServeFixture.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

namespace tessival::test {
namespace {

using namespace std::chrono_literals;

// An HTTP proxy that answers every request with its own name, or 503 while `refusing`.
class NamedUpstream final {
public:
    explicit NamedUpstream(std::string name)
        : name_(std::move(name))
        , peer_([this](PeerConnection& connection) {
            connection.ReadUntil("\r\n\r\n");
            connection.Send(refusing ? "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy"
                                     : "HTTP/1.1 200 OK\r\nContent-Length: " +
                                           std::to_string(name_.size()) + "\r\n\r\n" + name_);
            connection.ReadToEnd(2s);
        })
    {
    }
    std::uint16_t Port() const { return peer_.Port(); }
    std::atomic<bool> refusing{false};

private:
    std::string name_;
    LoopbackPeer peer_;
};

serve::UpstreamFacts Facts(const char* country, const char* level)
{
    serve::UpstreamFacts facts;
    facts.facts.country = country;
    facts.facts.level = level;
    return facts;
}

// A serving front over `upstreams`, with an admin listener when `admin` names an address.
class Gateway final {
public:
    Gateway(std::vector<ProxyServer> upstreams, std::vector<serve::UpstreamFacts> facts,
            serve::ServeLimits limits = {}, std::string admin = {}, std::string token = {},
            serve::AdminLimits adminLimits = {})
        : pool(std::move(upstreams), serve::MakePickRule("round-robin"), 3, std::move(facts))
        , server(pool, {}, limits)
    {
        std::string error;
        EXPECT_TRUE(server.Listen("127.0.0.1:0", error)) << error;
        if (!admin.empty())
            adminListening = server.ListenAdmin(admin, token, adminLimits, adminError);
        thread_ = std::thread([this] { server.Serve(stop_); });
    }
    ~Gateway()
    {
        stop_ = true;
        thread_.join();
    }
    std::string Proxy(const std::string& login = {}) const
    {
        return "http://" + (login.empty() ? "" : login + ":x@") +
               "127.0.0.1:" + std::to_string(server.Port());
    }
    std::string Admin(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(server.AdminPort()) + path;
    }

    serve::UpstreamPool pool;
    serve::ServeServer server;
    bool adminListening = false;
    std::string adminError;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The names that answered, one request per connection, with `login` as the front user name.
std::string Names(const Gateway& gateway, const std::string& login, int requests)
{
    std::string names;
    for (int i = 0; i < requests; ++i)
        names += Curl({"-x", gateway.Proxy(login), "http://127.0.0.1:9/"}).body;
    return names;
}

TEST(GatewayTest, SessionStaysMovesOnlyWhenRefusedAndExpires)
{
    NamedUpstream a("A");
    NamedUpstream b("B");
    serve::ServeLimits limits;
    // Long enough that ten curl runs on a loaded machine all fall within the pin.
    limits.sessionMs = 5000;
    const Gateway gateway({Upstream("HTTP", a.Port()), Upstream("HTTP", b.Port())}, {}, limits);
    // A session stays on the first of its hash order; a client without one rotates.
    const std::string first = Names(gateway, "session-s1", 3);
    ASSERT_TRUE(first == "AAA" || first == "BBB") << first;
    const std::string second = Names(gateway, "session-s2", 2);
    EXPECT_TRUE(second == "AA" || second == "BB") << second;
    const std::string rotated = Names(gateway, "", 2);
    EXPECT_TRUE(rotated == "AB" || rotated == "BA") << rotated;

    // A refusal moves the session to its next upstream (the request itself goes on there), and
    // it stays there when the first answers again.
    NamedUpstream& pinned = first[0] == 'A' ? a : b;
    const std::string other = first[0] == 'A' ? "B" : "A";
    pinned.refusing = true;
    EXPECT_EQ(Names(gateway, "session-s1", 1), other);
    pinned.refusing = false;
    EXPECT_EQ(Names(gateway, "session-s1", 2), other + other);

    // Once its time is up the session is chosen afresh (the refusing one is still skipped for
    // this site), and sticks again.
    std::this_thread::sleep_for(5100ms);
    const std::string after = Names(gateway, "session-s1", 3);
    EXPECT_TRUE(after == "AAA" || after == "BBB") << after;
    EXPECT_EQ(gateway.server.Counts().served, 13u);
}

// At the bound on sessions, a flood of new IDs unpins the sessions used longest ago, never the
// newest: each of those stays where it landed.
TEST(GatewayTest, FloodOfSessionsKeepsTheNewestSticky)
{
    NamedUpstream a("A");
    NamedUpstream b("B");
    NamedUpstream c("C");
    serve::ServeLimits limits;
    limits.maxSessions = 4;
    const Gateway gateway(
        {Upstream("HTTP", a.Port()), Upstream("HTTP", b.Port()), Upstream("HTTP", c.Port())}, {},
        limits);
    std::vector<std::string> landed;
    for (int i = 0; i < 12; ++i)
        landed.push_back(Names(gateway, "session-f" + std::to_string(i), 1));
    for (int i = 8; i < 12; ++i) {
        const std::string& name = landed[static_cast<std::size_t>(i)];
        EXPECT_EQ(Names(gateway, "session-f" + std::to_string(i), 3), name + name + name) << i;
    }
}

TEST(GatewayTest, RotatesPerRequestOrPerConnection)
{
    NamedUpstream a("A");
    NamedUpstream b("B");
    for (const bool perRequest : {true, false}) {
        serve::ServeLimits limits;
        limits.rotatePerRequest = perRequest;
        const Gateway gateway({Upstream("HTTP", a.Port()), Upstream("HTTP", b.Port())}, {}, limits);
        std::vector<std::string> words = {"-x", gateway.Proxy(), "-w", "%{num_connects}"};
        for (int i = 0; i < 4; ++i)
            words.push_back("http://127.0.0.1:9/");
        const CurlAnswer answer = Curl(words);
        // One client connection: "A" or "B" then the connects it made, for each request.
        EXPECT_EQ(answer.body + answer.status, perRequest ? "A1B0A0B0" : "A1A0A0A0") << answer.err;
    }
}

TEST(GatewayTest, FiltersThatMatchNothingAreTold)
{
    NamedUpstream de("de");
    NamedUpstream us("us");
    const Gateway gateway({Upstream("HTTP", de.Port()), Upstream("HTTP", us.Port())},
                          {Facts("DE", "elite"), Facts("US", "anonymous")}, {}, "127.0.0.1:0");
    EXPECT_EQ(Names(gateway, "country-us", 2), "usus");
    EXPECT_EQ(Names(gateway, "level-elite-country-de", 2), "dede");

    for (const std::string login :
         {"country-fr", "type-socks5", "country-us-level-elite", "min-success-50"}) {
        const CurlAnswer answer = Curl({"-x", gateway.Proxy(login), "http://127.0.0.1:9/"});
        EXPECT_EQ(answer.status, "502") << login;
        EXPECT_EQ(answer.body, "no upstream matches\n") << login;
    }
    const CurlAnswer socks =
        Curl({"-x", "socks5h://country-fr:x@127.0.0.1:" + std::to_string(gateway.server.Port()),
              "http://127.0.0.1:9/"});
    EXPECT_NE(socks.exitCode, 0);
    EXPECT_NE(socks.err.find("SOCKS"), std::string::npos) << socks.err;
    EXPECT_EQ(gateway.server.Counts().noMatch, 5u);

    const CurlAnswer pick = Curl({gateway.Admin("/proxy?country=fr")});
    EXPECT_EQ(pick.status, "503");
    EXPECT_EQ(Curl({gateway.Admin("/proxies?country=fr")}).body, "[]\n");
    const CurlAnswer one = Curl({gateway.Admin("/proxy?country=de")});
    EXPECT_EQ(one.status, "200");
    EXPECT_NE(one.body.find("\"port\":" + std::to_string(de.Port())), std::string::npos)
        << one.body;
    // An HTTP/1.0 client gets the list unchunked, ended by the close.
    RawClient old(gateway.server.AdminPort());
    old->Send("GET /proxies?country=de HTTP/1.0\r\n\r\n");
    const std::string answer = old->ReadToEnd(10s);
    const std::size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << answer;
    EXPECT_EQ(answer.find("chunked"), std::string::npos) << answer;
    EXPECT_TRUE(answer.substr(body + 4).starts_with("[{\"address\":\"127.0.0.1\",\"port\":" +
                                                    std::to_string(de.Port())))
        << answer;
    EXPECT_TRUE(answer.ends_with("}]\n")) << answer;
}

TEST(GatewayTest, AdminListenerOutlastsHostileClients)
{
    NamedUpstream a("A");
    serve::AdminLimits limits;
    limits.maxConnections = 3;
    limits.maxHeadBytes = 1024;
    limits.requestTimeoutMs = 1000;
    const Gateway gateway({Upstream("HTTP", a.Port())}, {}, {}, "127.0.0.1:0", {}, limits);
    ASSERT_TRUE(gateway.adminListening) << gateway.adminError;
    const std::uint16_t port = gateway.server.AdminPort();

    struct Case {
        const char* name;
        std::string request;
        const char* answer;
    };
    for (const Case& c : {
             Case{"garbage", "\x16\x03\x01 hello\r\n\r\n", "HTTP/1.1 400"},
             Case{"endless head", "GET /metrics HTTP/1.1\r\nX: " + std::string(4000, 'x'),
                  "HTTP/1.1 431"},
             Case{"not GET", "POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405"},
             Case{"unknown page", "GET /../etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
             Case{"bad filter", "GET /proxies?type=gopher HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
         }) {
        RawClient client(port);
        ASSERT_TRUE(client.Connected());
        client->Send(c.request);
        EXPECT_TRUE(client->ReadToEnd(5s).starts_with(c.answer)) << c.name;
    }

    // Silent clients fill the listener: a client that talks still gets in, the oldest silent
    // one making room long before its time limit, and the silent ones end at that limit.
    std::vector<std::unique_ptr<RawClient>> silent;
    for (std::size_t i = 0; i < limits.maxConnections; ++i)
        silent.push_back(std::make_unique<RawClient>(port));
    std::this_thread::sleep_for(100ms);
    const CurlAnswer health = Curl({gateway.Admin("/health")});
    EXPECT_EQ(health.status, "200");
    EXPECT_EQ(health.body, "ok\n");
    EXPECT_TRUE(ClosedWithin(**silent[0], 1ms));
    for (auto& client : silent)
        EXPECT_TRUE(ClosedWithin(**client, 3s));
    // The front went on serving all the while.
    EXPECT_EQ(Names(gateway, "", 1), "A");
}

// Each client address has its own budget of requests; past it the answer is 429.
TEST(GatewayTest, AdminRequestRateIsPerClientAddress)
{
    NamedUpstream a("A");
    serve::AdminLimits limits;
    limits.requestsPerSecond = 0.01;
    limits.requestBurst = 3;
    const Gateway gateway({Upstream("HTTP", a.Port())}, {}, {}, "127.0.0.1:0", {}, limits);
    ASSERT_TRUE(gateway.adminListening) << gateway.adminError;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Curl({gateway.Admin("/metrics")}).status, "200") << i;
    const CurlAnswer refused = Curl({"-i", gateway.Admin("/proxies")});
    EXPECT_EQ(refused.status, "429");
    EXPECT_NE(refused.body.find("Retry-After: "), std::string::npos) << refused.body;
    // What monitors poll stays open to them.
    EXPECT_EQ(Curl({gateway.Admin("/health")}).status, "200");
    EXPECT_EQ(Curl({"--interface", "127.0.0.2", gateway.Admin("/metrics")}).status, "200");
}

// The body of a chunked answer; empty when the framing is broken or does not end.
std::string Unchunked(std::string_view body)
{
    std::string out;
    for (;;) {
        const std::size_t line = body.find("\r\n");
        if (line == std::string_view::npos)
            return {};
        const std::size_t size = std::stoul(std::string(body.substr(0, line)), nullptr, 16);
        if (body.size() < line + 2 + size + 2)
            return {};
        if (size == 0)
            return body.substr(line + 2) == "\r\n" ? out : std::string();
        out.append(body.substr(line + 2, size));
        body.remove_prefix(line + 2 + size + 2);
    }
}

// A list of 200,000 upstreams held up by its client mid-answer: the proxy serves meanwhile, a
// silent admin client makes room for a new one rather than the one taking the list, and the
// list arrives whole.
TEST(GatewayTest, HugeProxyListIsStreamedWhileTheProxyServes)
{
    NamedUpstream a("A");
    constexpr std::size_t kEntries = 200000;
    std::vector<ProxyServer> entries{Upstream("HTTP", a.Port())};
    for (std::size_t i = 1; i < kEntries; ++i) {
        ProxyServer entry = Upstream("SOCKS5", static_cast<std::uint16_t>(1 + i % 60000));
        entry.address = 0x7F000000u + 2u + static_cast<std::uint32_t>(i / 60000);
        entries.push_back(entry);
    }
    serve::AdminLimits limits;
    limits.maxConnections = 2;
    limits.requestTimeoutMs = 60000;
    const Gateway gateway(entries, {}, {}, "127.0.0.1:0", {}, limits);
    ASSERT_TRUE(gateway.adminListening) << gateway.adminError;

    RawClient lister(gateway.server.AdminPort());
    lister->Send("GET /proxies HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string head = lister->ReadUntil("\r\n\r\n", 60s);
    ASSERT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
    EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
    std::string body = lister->ReadExactly(1000, 60s);
    ASSERT_EQ(body.size(), 1000u);

    RawClient silent(gateway.server.AdminPort());
    EXPECT_EQ(Names(gateway, "type-http", 2), "AA");
    const CurlAnswer health = Curl({gateway.Admin("/health")});
    EXPECT_EQ(health.status, "200");
    EXPECT_TRUE(ClosedWithin(*silent, 1ms));

    body += lister->ReadToEnd(300s);
    const std::string list = Unchunked(body);
    ASSERT_TRUE(
        list.starts_with("[{\"address\":\"127.0.0.1\",\"port\":" + std::to_string(a.Port())))
        << body.substr(0, 200);
    ASSERT_TRUE(list.ends_with("}]\n"))
        << body.substr(body.size() - std::min<std::size_t>(body.size(), 200));
    std::size_t objects = 0;
    for (std::size_t at = list.find("{\"address\""); at != std::string::npos;
         at = list.find("},{\"address\"", at + 1))
        ++objects;
    EXPECT_EQ(objects, kEntries);
    EXPECT_NE(list.find("{\"address\":\"127.0.0.5\",\"port\":20000,\"type\":\"SOCKS5\""),
              std::string::npos);
}

TEST(GatewayTest, AdminTokenIsRequiredAndNeededOffLoopback)
{
    NamedUpstream a("A");
    {
        const Gateway open({Upstream("HTTP", a.Port())}, {}, {}, "0.0.0.0:0");
        EXPECT_FALSE(open.adminListening);
        EXPECT_NE(open.adminError.find("token"), std::string::npos) << open.adminError;
    }
    const std::string token = "t0ken-9f2c";
    // Off loopback it would be refused without one (above); given one, it is asked of every
    // client, on loopback too, which is where the test listens.
    const Gateway gateway({Upstream("HTTP", a.Port())}, {}, {}, "127.0.0.1:0", token);
    ASSERT_TRUE(gateway.adminListening) << gateway.adminError;
    struct Case {
        std::vector<std::string> headers;
        const char* status;
    };
    for (const Case& c : {
             Case{{}, "401"},
             Case{{"Authorization: Bearer wrong"}, "401"},
             Case{{"Authorization: Bearer " + token.substr(0, 5)}, "401"},
             Case{{"Authorization: Bearer " + token + "x"}, "401"},
             Case{{"Authorization: Basic " + serve::Base64Encode("u:" + token)}, "401"},
             Case{{"Authorization: Bearer wrong", "Authorization: Bearer " + token}, "401"},
             Case{{"Authorization: Bearer " + token}, "200"},
             Case{{"authorization: bearer " + token}, "200"},
         }) {
        std::vector<std::string> words;
        for (const std::string& header : c.headers)
            words.insert(words.end(), {"-H", header});
        words.push_back(gateway.Admin("/metrics"));
        const CurlAnswer answer = Curl(words);
        EXPECT_EQ(answer.status, c.status) << (c.headers.empty() ? "none" : c.headers.back());
        EXPECT_EQ(answer.body.find(token), std::string::npos);
    }
}

} // namespace
} // namespace tessival::test
