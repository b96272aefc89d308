// Two `tessival-cli serve` instances over one list behind HAProxy in TCP mode, as a gateway
// that scales out runs: what one instance promises a client holds whichever one takes it.
#include "support/net/HaproxyServer.h"
#include "support/net/LoopbackServers.h"
#include "support/net/RedisServer.h"
#include "tests/serve/ClusterFixture.h"
#include "tests/serve/ServeFixture.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace tessival::test::net {
namespace {

constexpr char kBody[] = "through-the-balancer-5e1a";

std::string Served(const ProxyServer& upstream)
{
    return "tessival_upstream_served_total{upstream=\"127.0.0.1:" + std::to_string(upstream.port) +
           "\",type=\"" + upstream.type + "\"}";
}

// Requests each upstream served, summed over the instances.
std::vector<double> ServedByEach(const std::vector<ProxyServer>& list,
                                 const std::vector<const ServeInstance*>& instances)
{
    std::vector<double> served(list.size());
    for (const ServeInstance* instance : instances) {
        const std::string metrics = instance->Metrics();
        for (std::size_t i = 0; i < list.size(); ++i)
            served[i] += SeriesOr0(metrics, Served(list[i]));
    }
    return served;
}

double ServedTotal(const ServeInstance& instance, const std::vector<ProxyServer>& list)
{
    double total = 0;
    for (const double served : ServedByEach(list, {&instance}))
        total += served;
    return total;
}

// Twelve requests through the balancer with `user` as the proxy user name; each is a new
// connection, so the balancer hands them to the instances in turn.
void TwelveRequests(std::uint16_t balancer, const std::string& user, const std::string& page)
{
    const std::string proxy =
        "http://" + (user.empty() ? "" : user + ":any@") + "127.0.0.1:" + std::to_string(balancer);
    for (int i = 0; i < 12; ++i) {
        const CurlAnswer answer = Curl({"-x", proxy, page});
        EXPECT_EQ(answer.body, kBody) << "request " << i << " " << answer.err;
    }
}

// What moved between two readings: requests per upstream.
std::vector<double> Delta(const std::vector<double>& after, const std::vector<double>& before)
{
    std::vector<double> delta(after.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        delta[i] = after[i] - before[i];
    return delta;
}

// With no store between them, one session's requests go through one upstream whichever
// instance takes them, while requests without a session rotate over the list; when that
// upstream stops, both instances move the session to the same next one.
TEST(ClusterTest, ASessionSticksToOneUpstreamAcrossInstancesWithoutAStore)
{
    const NginxServer web(std::vector<WebPage>{{"/page.html", kBody}});
    SquidServer first;
    SquidServer second;
    SquidServer third;
    const std::vector<ProxyServer> list = {Upstream("HTTP", first.Port()),
                                           Upstream("HTTP", second.Port()),
                                           Upstream("HTTP", third.Port())};
    const ServeInstance one("serve one", list);
    const ServeInstance two("serve two", list);
    const HaproxyServer balancer({one.Front(), two.Front()});
    const std::string page = web.HttpUrl("/page.html");
    const std::vector<const ServeInstance*> both = {&one, &two};

    TwelveRequests(balancer.Port(), "", page);
    const std::vector<double> rotated = ServedByEach(list, both);
    EXPECT_EQ(std::count(rotated.begin(), rotated.end(), 0.0), 0)
        << "requests without a session rotate over every upstream";

    const double oneBefore = ServedTotal(one, list);
    TwelveRequests(balancer.Port(), "session-s7", page);
    const std::vector<double> session = Delta(ServedByEach(list, both), rotated);
    EXPECT_EQ(std::count(session.begin(), session.end(), 12.0), 1)
        << session[0] << " " << session[1] << " " << session[2];
    const double viaOne = ServedTotal(one, list) - oneBefore;
    EXPECT_GE(viaOne, 1) << "the balancer gave instance one none of them";
    EXPECT_LE(viaOne, 11) << "the balancer gave instance two none of them";

    // The session's upstream stops: on both instances it moves to the same next one.
    const std::size_t pinned = std::max_element(session.begin(), session.end()) - session.begin();
    SquidServer* const servers[] = {&first, &second, &third};
    servers[pinned]->Stop();
    const std::vector<double> beforeMove = ServedByEach(list, both);
    TwelveRequests(balancer.Port(), "session-s7", page);
    const std::vector<double> moved = Delta(ServedByEach(list, both), beforeMove);
    EXPECT_EQ(moved[pinned], 0);
    EXPECT_EQ(std::count(moved.begin(), moved.end(), 12.0), 1)
        << moved[0] << " " << moved[1] << " " << moved[2];
}

// The port the deployment notes use, or any free one when it is taken.
std::unique_ptr<RedisServer> StartRedis()
{
    try {
        return std::make_unique<RedisServer>(6390);
    } catch (const std::runtime_error&) {
        return std::make_unique<RedisServer>();
    }
}

// Request windows are the wall clock's minutes: a run of requests that must fall in one waits
// for a fresh minute when less than `needed` is left of this one.
void WithinOneMinute(std::chrono::seconds needed)
{
    const auto now = std::chrono::system_clock::now();
    const auto intoMinute = now.time_since_epoch() % std::chrono::minutes(1);
    if (std::chrono::minutes(1) - intoMinute < needed)
        std::this_thread::sleep_for(std::chrono::minutes(1) - intoMinute + std::chrono::seconds(1));
}

constexpr char kAside[] = "tessival_upstreams{state=\"set_aside\"}";

// With a shared store, an upstream one instance sets aside is set aside on the other within
// 2 s, and a user limited to 5 requests a minute gets 429 from the sixth on, whichever instance
// takes it. While the store is down both go on serving and say they are degraded.
TEST(ClusterTest, SharedStoreSpreadsSetAsidesAndUserLimits)
{
    const NginxServer web(std::vector<WebPage>{{"/page.html", kBody}});
    const SquidServer kept;
    SquidServer lost;
    const std::unique_ptr<RedisServer> redis = StartRedis();
    const TempDir files;
    const std::string users = (files / "users").string();
    const ProgramResult added =
        RunProgram({"sh", "-c",
                    "echo wonder | " + std::string(TESSIVAL_CLI) +
                        " serve-user add alice --requests-per-minute 5 --file " + users});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    {
        std::ofstream file(users, std::ios::app);
        file << "bob:plain\n";
    }
    const std::vector<ProxyServer> list = {Upstream("HTTP", kept.Port()),
                                           Upstream("HTTP", lost.Port())};
    const std::vector<std::string> words = {"--cluster", redis->Url(),     "--users-file",
                                            users,       "--max-failures", "1"};
    const ServeInstance one("serve one", list, words);
    const ServeInstance two("serve two", list, words);
    const HaproxyServer balancer({one.Front(), two.Front()});
    const std::string page = web.HttpUrl("/page.html");
    const std::string viaOne = "http://bob:plain@127.0.0.1:" + std::to_string(one.Front());
    const std::string viaBalancer = "127.0.0.1:" + std::to_string(balancer.Port());
    EXPECT_NE(one.Log().find("user bob: the password is written in clear"), std::string::npos)
        << one.Log();

    // Instance one finds the lost upstream gone and sets it aside; two never tried it.
    lost.Stop();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Curl({"-x", viaOne, page}).body, kBody);
    ASSERT_EQ(SeriesOr0(one.Metrics(), kAside), 1) << one.Metrics();
    EXPECT_TRUE(
        Eventually([&] { return SeriesOr0(two.Metrics(), kAside) == 1; }, std::chrono::seconds(2)))
        << two.Metrics();
    const std::string attempts =
        "tessival_upstream_attempts_total{upstream=\"127.0.0.1:" + std::to_string(lost.Port()) +
        "\",type=\"HTTP\"}";
    EXPECT_EQ(SeriesOr0(two.Metrics(), attempts), 0) << two.Metrics();

    // Alice's sixth and later requests hear 429, from both instances in turn; bob has no limit.
    WithinOneMinute(std::chrono::seconds(20));
    const std::string alice = "http://alice:wonder@" + viaBalancer;
    for (int i = 0; i < 8; ++i) {
        const CurlAnswer answer = Curl({"-i", "-x", alice, page});
        if (i < 5) {
            EXPECT_EQ(answer.status, "200") << "request " << i + 1 << answer.err;
        } else {
            EXPECT_EQ(answer.status, "429") << "request " << i + 1 << answer.body;
            EXPECT_NE(answer.body.find("Retry-After: "), std::string::npos) << answer.body;
        }
    }
    const std::string limited = "tessival_user_limited_total{user=\"alice\"}";
    EXPECT_GE(SeriesOr0(one.Metrics(), limited), 1) << one.Metrics();
    EXPECT_GE(SeriesOr0(two.Metrics(), limited), 1) << two.Metrics();
    const CurlAnswer socks = Curl({"-x", "socks5h://alice:wonder@" + viaBalancer, page});
    EXPECT_NE(socks.exitCode, 0) << socks.body;
    EXPECT_NE((one.Log() + two.Log()).find("user alice is over 5 requests a minute"),
              std::string::npos);
    EXPECT_EQ(Curl({"-x", "http://bob:plain@" + viaBalancer, page}).status, "200");
    EXPECT_TRUE(Eventually([&] {
        return SeriesOr0(one.Metrics(), "tessival_cluster_instances") == 2 &&
               SeriesOr0(one.Metrics(), "tessival_cluster_limited_total") >= 4;
    })) << one.Metrics();

    // The store goes away: serving goes on, degraded; it comes back, and so does sharing.
    redis->Stop();
    EXPECT_TRUE(Eventually([&] { return one.Health().body.starts_with("degraded"); }))
        << one.Health().body;
    EXPECT_EQ(one.Health().status, "200");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Curl({"-x", "http://bob:plain@" + viaBalancer, page}).body, kBody);
    EXPECT_NE(one.Log().find("the shared store redis://127.0.0.1:"), std::string::npos)
        << one.Log();
    redis->Start();
    EXPECT_TRUE(Eventually([&] { return one.Health().body == "ok\n"; })) << one.Health().body;
    EXPECT_NE(one.Log().find("the shared store is reachable again"), std::string::npos);
}

// Of several machines' timers, the one that takes the store's lock refreshes; it lets the lock
// go when done.
TEST(ClusterTest, RefreshRunsOnlyWhereTheLockIsTaken)
{
    const RedisServer redis;
    const TempDir home;
    const auto refresh = [&] {
        return RunProgram(
            {TESSIVAL_CLI, "--home", home.Path().string(), "refresh", "--cluster", redis.Url()},
            std::chrono::seconds(60));
    };
    redis.Command({"SET", "tessival:lock:refresh", "another-machine", "PX", "60000"});
    const ProgramResult waited = refresh();
    EXPECT_EQ(waited.exitCode, 0) << waited.err;
    EXPECT_NE(waited.out.find("another machine is refreshing"), std::string::npos) << waited.out;
    EXPECT_EQ(waited.out.find("sources "), std::string::npos) << waited.out;

    redis.Command({"DEL", "tessival:lock:refresh"});
    const ProgramResult ran = refresh();
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_NE(ran.out.find("sources 0"), std::string::npos) << ran.out << ran.err;
    EXPECT_EQ(redis.Command({"EXISTS", "tessival:lock:refresh"}), "0\n");

    const ProgramResult unreachable =
        RunProgram({TESSIVAL_CLI, "--home", home.Path().string(), "refresh", "--cluster",
                    "redis://127.0.0.1:" + std::to_string(PickFreePort())});
    EXPECT_EQ(unreachable.exitCode, 1) << unreachable.out;
}

} // namespace
} // namespace tessival::test::net
