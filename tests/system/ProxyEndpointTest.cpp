/*
 * Table-tests the two parsers for proxy text. SplitProxyText takes a non-empty host without spaces
 * before the last colon and a decimal port from 1 to 65535, with no leading zero, sign or trailing
 * character. ParseDottedProxyAddress also requires the host to be four octets from 0 to 255,
 * written without leading zeros.
 */
#include "system/ProxyEndpoint.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tessival {
namespace {

struct EndpointCase {
    const char* text;
    bool splits;     // SplitProxyText accepts it
    bool dottedQuad; // ParseDottedProxyAddress accepts it too
};

TEST(ProxyEndpoint, AcceptsOnlyHostColonPortAndTheStrictFormWantsADottedQuad)
{
    const EndpointCase cases[] = {
        {"127.0.0.1:3128", true, true},
        {"0.0.0.0:1", true, true},
        {"255.255.255.255:65535", true, true},
        {"proxy.example:8080", true, false},
        {"1.2.3:80", true, false},
        {"1.2.3.4.5:80", true, false},
        {"256.1.1.1:80", true, false},
        {"01.2.3.4:80", true, false}, // octal to other readers
        {"1.2.3.4:0", false, false},
        {"1.2.3.4:65536", false, false},
        {"1.2.3.4:08080", false, false},
        {"1.2.3.4:80x", false, false},
        {"1.2.3.4: 80", false, false},
        {"1.2.3.4:", false, false},
        {"1.2.3.4", false, false},
        {":80", false, false},
        {"a b:80", false, false},
        {"1.2.3.4\n:80", false, false},
        {"", false, false},
    };
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitProxyText(c.text).has_value(), c.splits);
        EXPECT_EQ(ParseDottedProxyAddress(c.text).has_value(), c.dottedQuad);
    }
}

TEST(ProxyEndpoint, SplitsAtTheLastColonAndFormatsBack)
{
    const auto endpoint = SplitProxyText("127.0.0.1:3128");
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(*endpoint, (ProxyEndpoint{"127.0.0.1", 3128}));
    EXPECT_EQ(FormatProxyText(*endpoint), "127.0.0.1:3128");
    // Only the last colon separates host and port, so a host may itself contain colons: a:b:81
    // splits into host a:b and port 81.
    EXPECT_EQ(SplitProxyText("a:b:81"), (ProxyEndpoint{"a:b", 81}));
}

} // namespace
} // namespace tessival
