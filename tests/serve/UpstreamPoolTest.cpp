#include "serve/UpstreamPool.h"

#include "serve/PickRule.h"

#include <algorithm>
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

    // What traffic showed is not written: each one set aside is probed, and only the probe's
    // result is.
    EXPECT_TRUE(pool.TakeLearned().empty());
    const auto suspects = pool.TakeSuspects();
    ASSERT_EQ(suspects.size(), 2u);
    EXPECT_EQ(suspects[0].second.port, 1);
    EXPECT_EQ(suspects[1].second.port, 2);
    EXPECT_TRUE(pool.TakeSuspects().empty()); // each is probed once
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
    EXPECT_EQ(pool.Counts().setAside, 1u);
}

// A target's failures skip the pair (upstream, site) only: the upstream serves other sites,
// the site is served through the others, and when every upstream is skipped for it the one
// whose skip ends first is still tried unless the request already failed for the target.
TEST(UpstreamPoolTest, TargetFailuresSkipThePairOnly)
{
    UpstreamPool pool({Entry("HTTP", 1), Entry("HTTP", 2), Entry("HTTP", 3)},
                      MakePickRule("round-robin"), 1);
    for (int i = 0; i < 5; ++i)
        pool.Failed(0, AttemptFailure::Refused, "answered 403", "refusing.test");
    EXPECT_EQ(pool.Counts().setAside, 0u);
    EXPECT_TRUE(pool.TakeSuspects().empty());
    EXPECT_TRUE(pool.SkippedFor(0, "refusing.test"));
    EXPECT_FALSE(pool.SkippedFor(0, "other.test"));
    std::vector<std::size_t> forSite;
    std::vector<std::size_t> forOther;
    for (int i = 0; i < 4; ++i)
        forSite.push_back(*pool.Pick({}, nullptr, "refusing.test"));
    for (int i = 0; i < 3; ++i)
        forOther.push_back(*pool.Pick({}, nullptr, "other.test"));
    EXPECT_EQ(std::count(forSite.begin(), forSite.end(), 0u), 0);
    EXPECT_GT(std::count(forOther.begin(), forOther.end(), 0u), 0);
    EXPECT_FALSE(pool.AnyLeft({1, 2}, nullptr, "refusing.test"));
    EXPECT_TRUE(pool.AnyLeft({1, 2}, nullptr, "other.test"));

    // A dead site: every pair skipped, silence only.
    for (std::size_t i = 0; i < 3; ++i)
        pool.Failed(i, AttemptFailure::Unanswered, "no answer", "dead.test");
    EXPECT_EQ(pool.SkippedCount("dead.test"), 3u);
    EXPECT_TRUE(pool.SiteTimedOut("dead.test"));
    EXPECT_TRUE(pool.Pick({}, nullptr, "dead.test").has_value());
    EXPECT_EQ(pool.Pick({}, nullptr, "dead.test", false), std::nullopt);
    pool.Failed(1, AttemptFailure::Refused, "answered 502", "dead.test");
    EXPECT_FALSE(pool.SiteTimedOut("dead.test"));
    EXPECT_GE(pool.Sites().at("dead.test").skips, 3u);

    // The site answers through one: that pair is free again, its past failures forgotten.
    pool.Succeeded(2, "dead.test");
    EXPECT_FALSE(pool.SkippedFor(2, "dead.test"));
    EXPECT_TRUE(pool.SkippedFor(1, "dead.test"));
    EXPECT_EQ(pool.Pick({}, nullptr, "dead.test", false), 2u);
    EXPECT_EQ(pool.Counts().setAside, 0u);
}

// Suspicion from traffic asks for one probe per upstream within a while; a failed probe sets
// it aside.
TEST(UpstreamPoolTest, SuspectsAreProbedOnceAndAFailedProbeSetsAside)
{
    UpstreamPool pool({Entry("HTTP", 1), Entry("HTTP", 2)}, MakePickRule("round-robin"), 3);
    pool.Suspect(0);
    pool.Suspect(0);
    auto suspects = pool.TakeSuspects();
    ASSERT_EQ(suspects.size(), 1u);
    EXPECT_EQ(suspects[0].first, 0u);
    pool.Suspect(0); // probed a moment ago
    EXPECT_TRUE(pool.TakeSuspects().empty());
    EXPECT_TRUE(pool.TakeLearned().empty());

    pool.ProbeFailed(0);
    EXPECT_TRUE(pool.SetAside(0));
    EXPECT_EQ(pool.SetAsideEntries().size(), 1u);
    EXPECT_EQ(pool.Pick({}), 1u);
    EXPECT_EQ(pool.Pick({}), 1u);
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

// Words narrow the picks by the facts and history; entries offered while serving join, and a
// set-aside one offered again (it passed a check) returns.
TEST(UpstreamPoolTest, WordsNarrowPicksAndOfferedEntriesJoin)
{
    const auto facts = [](const char* country, const char* level, std::uint32_t checks,
                          std::uint32_t successes) {
        UpstreamFacts one;
        one.facts.country = country;
        one.facts.level = level;
        if (checks > 0) {
            one.history = HistorySummary{};
            one.history->checks = checks;
            one.history->successes = successes;
        }
        return one;
    };
    const auto makePool = [&] {
        return std::make_unique<UpstreamPool>(
            std::vector<ProxyServer>{Entry("HTTP", 1), Entry("SOCKS5", 2), Entry("HTTP", 3)},
            MakePickRule("round-robin"), 1,
            std::vector<UpstreamFacts>{facts("DE", "elite", 10, 9), facts("DE", "anonymous", 10, 5),
                                       facts("us", "elite", 0, 0)});
    };
    struct Case {
        RouteWords words;
        std::vector<std::size_t> picks;
    };
    for (const Case& c : {
             Case{{"", "", "DE", "", 0}, {0, 1, 0}},
             Case{{"", "", "us", "", 0}, {2, 2}},
             Case{{"", "SOCKS5", "", "", 0}, {1, 1}},
             Case{{"", "", "", "elite", 0}, {0, 2, 0}},
             Case{{"", "", "", "", 90}, {0, 0}},
             Case{{"", "", "", "", 50}, {0, 1, 0}},
             Case{{"", "HTTP", "", "anonymous", 0}, {}},
         }) {
        const auto pool = makePool();
        std::vector<std::size_t> picks;
        for (std::size_t i = 0; i < std::max<std::size_t>(c.picks.size(), 1); ++i) {
            if (const auto pick = pool->Pick({}, &c.words))
                picks.push_back(*pick);
        }
        EXPECT_EQ(picks, c.picks) << c.words.country << c.words.type << c.words.level;
        EXPECT_EQ(pool->AnyMatches(c.words), !c.picks.empty());
    }

    const auto owned = makePool();
    UpstreamPool& pool = *owned;

    pool.Failed(1, AttemptFailure::Broken, "gone");
    EXPECT_EQ(pool.SetAsideEntries().size(), 1u);
    pool.Offer({Entry("SOCKS5", 2), Entry("SOCKS4", 4)}, {facts("DE", "elite", 1, 1)});
    EXPECT_EQ(pool.Size(), 3u); // taken in by the loop's next round, not at once
    pool.Absorb();
    EXPECT_EQ(pool.Size(), 4u);
    EXPECT_TRUE(pool.SetAsideEntries().empty());
    EXPECT_EQ(pool.Facts(1).facts.level, "elite");
    EXPECT_EQ(pool.Entry(3).port, 4);
    EXPECT_EQ(pool.Counts().inUse, 4u);
}

} // namespace
} // namespace tessival::serve
