#include "serve/Rendezvous.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessival::serve {
namespace {

ProxyServer Entry(const char* type, std::uint16_t port)
{
    ProxyServer entry;
    entry.type = type;
    entry.address = 0x7F000001;
    entry.port = port;
    return entry;
}

std::optional<std::size_t> Pick(const std::string& session, const std::vector<ProxyServer>& list,
                                const std::vector<std::size_t>& unusable = {})
{
    return RendezvousPick(
        session, list.size(), [&list](std::size_t i) -> const ProxyServer& { return list[i]; },
        [&unusable](std::size_t i) {
            return std::find(unusable.begin(), unusable.end(), i) == unusable.end();
        });
}

const std::vector<ProxyServer> kList = {Entry("HTTP", 3128), Entry("SOCKS5", 1080),
                                        Entry("HTTP", 8080), Entry("SOCKS4", 1081)};

// Two instances whose lists hold the same upstreams in another order pick the same one for
// every session, and the sessions spread over all of them.
TEST(RendezvousTest, SameChoiceInAnyListOrderAndSpreadOverAll)
{
    std::vector<ProxyServer> reversed(kList.rbegin(), kList.rend());
    std::vector<int> perUpstream(kList.size());
    for (int s = 0; s < 4000; ++s) {
        const std::string session = "session-" + std::to_string(s);
        const auto mine = Pick(session, kList);
        const auto theirs = Pick(session, reversed);
        ASSERT_TRUE(mine && theirs);
        EXPECT_TRUE(SameKey(kList[*mine], reversed[*theirs])) << session;
        ++perUpstream[*mine];
    }
    for (const int count : perUpstream)
        EXPECT_GT(count, 700); // a fair share is 1000
}

// An upstream leaving moves only the sessions that were on it, each to its next in order; the
// same one coming back takes them back.
TEST(RendezvousTest, OnlyTheLeavingUpstreamsSessionsMove)
{
    for (int s = 0; s < 500; ++s) {
        const std::string session = "s" + std::to_string(s);
        const std::size_t first = *Pick(session, kList);
        const std::size_t other = (first + 1) % kList.size();
        EXPECT_EQ(Pick(session, kList, {other}), first) << session;
        const auto next = Pick(session, kList, {first});
        ASSERT_TRUE(next);
        EXPECT_NE(*next, first);
        EXPECT_GT(RendezvousWeight(session, kList[first]), RendezvousWeight(session, kList[*next]));
        EXPECT_EQ(Pick(session, kList, {*next}), first);
    }
    EXPECT_EQ(Pick("s", kList, {0, 1, 2, 3}), std::nullopt);
}

} // namespace
} // namespace tessival::serve
