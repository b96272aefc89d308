#include "serve/UpstreamPool.h"

#include "serve/PickRule.h"

#include <gtest/gtest.h>
#include <set>

namespace tessival::serve {
namespace {

ProxyServer Entry(const char* type, std::uint16_t port, double time = 0.0,
                  ProxyStatus status = ProxyStatus::Working)
{
    ProxyServer entry;
    entry.type = type;
    entry.address = 0x7F000001;
    entry.port = port;
    entry.time = time;
    entry.status = status;
    return entry;
}

std::vector<std::size_t> Picks(UpstreamPool& pool, int count)
{
    std::vector<std::size_t> picks;
    for (int i = 0; i < count; ++i)
        picks.push_back(pool.Pick({}).value_or(99));
    return picks;
}

TEST(UpstreamPoolTest, RulesPickAsNamed)
{
    const std::vector<ProxyServer> entries = {Entry("HTTP", 1, 0.9), Entry("SOCKS5", 2, 0.2),
                                              Entry("SOCKS4", 3, 0.2)};
    UpstreamPool roundRobin(entries, MakePickRule("round-robin"), 3);
    EXPECT_EQ(Picks(roundRobin, 4), (std::vector<std::size_t>{0, 1, 2, 0}));
    // What was tried for this client is skipped.
    EXPECT_EQ(roundRobin.Pick({1, 2}), 0u);
    EXPECT_EQ(roundRobin.Pick({0, 1, 2}), std::nullopt);

    UpstreamPool fastest(entries, MakePickRule("fastest"), 3);
    EXPECT_EQ(Picks(fastest, 2), (std::vector<std::size_t>{1, 1})); // the earlier of a tie
    EXPECT_EQ(fastest.Pick({1}), 2u);

    // Until a score exists, "score" is "fastest".
    UpstreamPool score(entries, MakePickRule("score"), 3);
    EXPECT_EQ(score.Pick({}), 1u);
    UpstreamPool scored(
        entries, MakePickRule("score", [](const ProxyServer& e) { return e.port * 1.0; }), 3);
    EXPECT_EQ(scored.Pick({}), 2u);

    UpstreamPool random(entries, MakePickRule("random"), 3);
    const auto picks = Picks(random, 200);
    EXPECT_EQ(std::set<std::size_t>(picks.begin(), picks.end()), (std::set<std::size_t>{0, 1, 2}));
    EXPECT_EQ(random.Pick({0, 2}), 1u);

    EXPECT_EQ(MakePickRule("best"), nullptr);
}

TEST(UpstreamPoolTest, FastestPutsEntriesThatDoNotWorkLast)
{
    UpstreamPool pool({Entry("HTTP", 1, 0.0, ProxyStatus::NotChecked), Entry("HTTP", 2, 3.0)},
                      MakePickRule("fastest"), 3);
    EXPECT_EQ(pool.Pick({}), 1u);
}

TEST(UpstreamPoolTest, SetsAsideAfterFailuresInARow)
{
    UpstreamPool pool({Entry("HTTP", 1), Entry("SOCKS5", 2)}, MakePickRule("round-robin"), 3);
    pool.Failed(0, AttemptFailure::Broken, "refused");
    pool.Failed(0, AttemptFailure::Broken, "refused");
    pool.Succeeded(0); // the row is broken
    pool.Failed(0, AttemptFailure::Broken, "refused");
    pool.Failed(0, AttemptFailure::Broken, "refused");
    // Refusals of the target, or its silence, are not the upstream's fault.
    for (int i = 0; i < 5; ++i) {
        pool.Failed(0, AttemptFailure::Refused, "proxy refused the tunnel");
        pool.Failed(0, AttemptFailure::Unanswered, "no answer in time to the tunnel request");
    }
    EXPECT_EQ(pool.Counts().setAside, 0u);
    pool.Failed(0, AttemptFailure::Broken, "timed out connecting");
    EXPECT_EQ(pool.Counts().setAside, 1u);
    EXPECT_EQ(pool.Counts().inUse, 1u);
    EXPECT_EQ(Picks(pool, 3), (std::vector<std::size_t>{1, 1, 1}));

    pool.Failed(1, AttemptFailure::NeedPassword, "proxy wants a password (SOCKS5)");
    pool.Failed(1, AttemptFailure::NeedPassword, "proxy wants a password (SOCKS5)");
    pool.Failed(1, AttemptFailure::NeedPassword, "proxy wants a password (SOCKS5)");
    EXPECT_EQ(pool.Pick({}), std::nullopt);

    const auto aside = pool.TakeSetAside();
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_EQ(aside[0].entry.port, 1);
    EXPECT_EQ(aside[0].status, ProxyStatus::NotConnected);
    EXPECT_NE(aside[0].reason.find("timed out connecting"), std::string::npos);
    EXPECT_EQ(aside[1].status, ProxyStatus::NeedPassword);
    EXPECT_TRUE(pool.TakeSetAside().empty()); // each is reported once
}

// A 407 to a forwarded request may be the origin's, passed on: it counts only while the
// upstream has asked a tunnel request for a password since it last opened a way.
TEST(UpstreamPoolTest, ForwardedPasswordChallengeCountsOnlyAfterATunnelWasAsked)
{
    const std::string why = "proxy wants a password (HTTP 407)";
    UpstreamPool pool({Entry("HTTP", 1)}, MakePickRule("round-robin"), 2);
    for (int i = 0; i < 5; ++i)
        pool.ForwardWantsPassword(0, why);
    EXPECT_EQ(pool.Counts().setAside, 0u);
    pool.Failed(0, AttemptFailure::NeedPassword, why);
    pool.Succeeded(0);
    pool.ForwardWantsPassword(0, why);
    pool.ForwardWantsPassword(0, why);
    EXPECT_EQ(pool.Counts().setAside, 0u);

    pool.Failed(0, AttemptFailure::NeedPassword, why);
    pool.ForwardWantsPassword(0, why);
    const auto aside = pool.TakeSetAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].status, ProxyStatus::NeedPassword);
}

TEST(UpstreamPoolTest, ServableUpstreamsByType)
{
    const std::vector<ProxyServer> list = {Entry("HTTP", 1), Entry("FTP", 2), Entry("socks5", 3),
                                           Entry("SOCKS4", 4), Entry("Gopher", 5)};
    const auto ports = [](const std::vector<ProxyServer>& entries) {
        std::vector<int> out;
        for (const auto& e : entries)
            out.push_back(e.port);
        return out;
    };
    EXPECT_EQ(ports(ServableUpstreams(list, {})), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(ports(ServableUpstreams(list, {"SOCKS5", "http"})), (std::vector<int>{1, 3}));
}

} // namespace
} // namespace tessival::serve
