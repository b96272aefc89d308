#include "serve/RequestRate.h"

#include <gtest/gtest.h>

namespace tessival::serve {
namespace {

using namespace std::chrono_literals;

// A burst, then one request per refill; the wait it names is the refill's, and another address
// has a bucket of its own.
TEST(RequestRateTest, BurstThenRefillPerAddress)
{
    RequestRate rate(2, 3);
    const auto start = RequestRate::Clock::now();
    std::uint32_t retry = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rate.Take("a", start, retry)) << i;
    EXPECT_FALSE(rate.Take("a", start, retry));
    EXPECT_EQ(retry, 1u);
    EXPECT_TRUE(rate.Take("b", start, retry));
    EXPECT_TRUE(rate.Take("a", start + 500ms, retry));
    EXPECT_FALSE(rate.Take("a", start + 600ms, retry));
    // A long pause refills only up to the burst.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rate.Take("a", start + 1h, retry)) << i;
    EXPECT_FALSE(rate.Take("a", start + 1h, retry));

    RequestRate slow(0.25, 1);
    EXPECT_TRUE(slow.Take("a", start, retry));
    EXPECT_FALSE(slow.Take("a", start + 1s, retry));
    EXPECT_EQ(retry, 3u);
}

} // namespace
} // namespace tessival::serve
