// Two `tessival-cli serve` instances over one list behind HAProxy in TCP mode, as a gateway
// that scales out runs: what one instance promises a client holds whichever one takes it.
#include "support/net/HaproxyServer.h"
#include "support/net/LoopbackServers.h"
#include "tests/serve/ClusterFixture.h"
#include "tests/serve/ServeFixture.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tessival::test::net
