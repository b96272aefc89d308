// The quick dotted-quad reader against inet_addr's reading, which it stands in for.
#include "core/Ipv4.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tessival {
namespace {

std::vector<std::string> EveryPart()
{
    std::vector<std::string> parts;
    for (int digits = 1; digits <= 3; ++digits) {
        int count = 1;
        for (int i = 0; i < digits; ++i)
            count *= 10;
        for (int value = 0; value < count; ++value) {
            std::string part = std::to_string(value);
            parts.push_back(std::string(static_cast<std::size_t>(digits) - part.size(), '0') +
                            part);
        }
    }
    return parts;
}

TEST(Ipv4, DottedQuadReadsAsInetAddrDoes)
{
    const std::vector<std::string> parts = EveryPart(); // "0" to "999", "00" to "099" ...
    // Every part in every place, octal and out-of-range ones included.
    for (int place = 0; place < 4; ++place) {
        for (const std::string& part : parts) {
            std::string address;
            for (int i = 0; i < 4; ++i)
                address += (i > 0 ? "." : "") + (i == place ? part : std::string("255"));
            ASSERT_EQ(ParseDottedQuad(address), ParseIpv4(address)) << address;
        }
    }
    std::mt19937 random(19);
    for (int i = 0; i < 200000; ++i) {
        std::string address;
        for (int p = 0; p < 4; ++p)
            address += (p > 0 ? "." : "") + parts[random() % parts.size()];
        ASSERT_EQ(ParseDottedQuad(address), ParseIpv4(address)) << address;
    }
    EXPECT_EQ(ParseDottedQuad("010.0.0.1"), 0x08000001u);
    EXPECT_FALSE(ParseDottedQuad("255.255.255.255")); // inet_addr's INADDR_NONE
    for (const char* notFour : {"1.2.3", "1.2.3.4.5", "1.2.3.4 ", "1..3.4", "1.2.3.1234", ""})
        EXPECT_FALSE(ParseDottedQuad(notFour)) << notFour;
}

} // namespace
} // namespace tessival
