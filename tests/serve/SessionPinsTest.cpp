#include "serve/SessionPins.h"

#include <gtest/gtest.h>

namespace tessival::serve {
namespace {

using namespace std::chrono_literals;
using Clock = SessionPins::Clock;

TEST(SessionPinsTest, AtTheBoundTheSessionUsedLongestAgoLetsGo)
{
    const Clock::time_point t0{};
    SessionPins pins(3, 10min);
    pins.Pin("", "s1", 1, t0);
    pins.Pin("", "s2", 2, t0);
    pins.Pin("", "s3", 3, t0);
    // A look is a use: s1 is now the most recent, s2 the one used longest ago.
    EXPECT_EQ(pins.Find("", "s1", t0 + 1s), 1u);
    pins.Pin("", "s4", 4, t0 + 2s);
    EXPECT_EQ(pins.Find("", "s2", t0 + 3s), std::nullopt);
    EXPECT_EQ(pins.Find("", "s1", t0 + 3s), 1u);
    EXPECT_EQ(pins.Find("", "s3", t0 + 3s), 3u);
    EXPECT_EQ(pins.Find("", "s4", t0 + 3s), 4u);
    EXPECT_EQ(pins.Size(), 3u);

    // A flood of new sessions keeps the latest ones.
    for (int i = 0; i < 1000; ++i)
        pins.Pin("", "flood-" + std::to_string(i), static_cast<std::size_t>(i), t0 + 4s);
    EXPECT_EQ(pins.Size(), 3u);
    for (int i = 997; i < 1000; ++i)
        EXPECT_EQ(pins.Find("", "flood-" + std::to_string(i), t0 + 5s),
                  static_cast<std::size_t>(i));
    EXPECT_EQ(pins.Find("", "s1", t0 + 5s), std::nullopt);
}

TEST(SessionPinsTest, AMoveKeepsTheSessionsTimeAndUnpinEndsIt)
{
    const Clock::time_point t0{};
    SessionPins pins(10, 10min);
    pins.Pin("", "s1", 0, t0);
    pins.Pin("", "s1", 1, t0 + 5min);
    EXPECT_EQ(pins.Find("", "s1", t0 + 10min - 1s), 1u);
    EXPECT_EQ(pins.Find("", "s1", t0 + 10min), std::nullopt);
    EXPECT_EQ(pins.Size(), 0u);
    // Pinned afresh once it ended, for a whole time again.
    pins.Pin("", "s1", 2, t0 + 11min);
    EXPECT_EQ(pins.Find("", "s1", t0 + 20min), 2u);
    pins.Unpin("", "s1");
    EXPECT_EQ(pins.Find("", "s1", t0 + 20min), std::nullopt);
    pins.Unpin("", "never-pinned");
    EXPECT_EQ(pins.Size(), 0u);
}

TEST(SessionPinsTest, EachUserHasItsOwnBound)
{
    const Clock::time_point t0{};
    SessionPins pins(2, 10min);
    pins.Pin("bob", "s1", 7, t0);
    pins.Pin("bob", "s2", 8, t0);
    for (int i = 0; i < 100; ++i)
        pins.Pin("alice", "s" + std::to_string(i), 1, t0 + 1s);
    EXPECT_EQ(pins.SizeOf("alice"), 2u);
    EXPECT_EQ(pins.Find("bob", "s1", t0 + 2s), 7u);
    EXPECT_EQ(pins.Find("bob", "s2", t0 + 2s), 8u);
    // One user's session is not another's of the same ID, however the names run together.
    EXPECT_EQ(pins.Find("alice", "s1", t0 + 2s), std::nullopt);
    pins.Pin("ab", "c", 3, t0 + 2s);
    EXPECT_EQ(pins.Find("a", "bc", t0 + 2s), std::nullopt);
    EXPECT_EQ(pins.Find("ab", "c", t0 + 2s), 3u);
}

} // namespace
} // namespace tessival::serve
