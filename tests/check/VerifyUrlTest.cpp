#include "check/Probes.h"

#include <gtest/gtest.h>

namespace tessival {
namespace {

struct UrlCase {
    VerifyProtocol protocol;
    std::string text;
    VerifyTarget expected;
};

class ParseVerifyUrlAccepts : public testing::TestWithParam<UrlCase> {};

TEST_P(ParseVerifyUrlAccepts, TakesTheUrlApart)
{
    const UrlCase& c = GetParam();
    VerifyTarget target{"stale", 1, "/stale", "stale", "stale"};
    ASSERT_TRUE(ParseVerifyUrl(c.protocol, c.text, target));
    EXPECT_EQ(target, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseVerifyUrlAccepts,
    testing::Values(
        UrlCase{VerifyProtocol::Http,
                "http://ann:secret@10.0.0.5:8080/a/b?c",
                {"10.0.0.5", 8080, "/a/b?c", "ann", "secret"}},
        UrlCase{VerifyProtocol::Http, "10.0.0.5", {"10.0.0.5", 80, "", "", ""}},
        UrlCase{
            VerifyProtocol::Https, "  \thttps://verify.test/x", {"verify.test", 443, "/x", "", ""}},
        UrlCase{
            VerifyProtocol::Ftp, "ftp://anonymous@ftp.test", {"ftp.test", 21, "", "anonymous", ""}},
        // The last "@" ends the user part, the first ":" in it starts the password.
        UrlCase{VerifyProtocol::Http, "http://a:b:c@d@host:81/", {"host", 81, "/", "a", "b:c@d"}},
        // The path is split off first, so "@" and ":" inside it belong to it.
        UrlCase{VerifyProtocol::Http, "http://h/p:q@r", {"h", 80, "/p:q@r", "", ""}},
        UrlCase{VerifyProtocol::Http, "http://h:70000/", {"h", 4464, "/", "", ""}},
        UrlCase{VerifyProtocol::Http, "http://h: 81x/", {"h", 81, "/", "", ""}},
        // Trailing white space is kept.
        UrlCase{VerifyProtocol::Http, "http://h ", {"h ", 80, "", "", ""}}));

TEST(ParseVerifyUrl, RejectsEmptyTextAndPortZero)
{
    for (const char* text :
         {"", "   ", "http://h:0/", "http://h:65536/", "http://h:abc/", "http://h:/"}) {
        VerifyTarget target;
        EXPECT_FALSE(ParseVerifyUrl(VerifyProtocol::Http, text, target)) << '"' << text << '"';
    }
}

TEST(PrepareProbes, FailsWhenAnyOfTheThreeUrlsIsUnusable)
{
    const ActiveCheckSet good{"http://verify.test/v", "ok", "https://verify.test/v", "ok",
                              "ftp://ftp.test/"};
    ProbeConfig config;
    config.caBundle = "/tmp/ca.pem";
    ASSERT_TRUE(PrepareProbes(1000, 2000, good, config));
    EXPECT_EQ(config.connectTimeoutMs, 1000u);
    EXPECT_EQ(config.checkTimeoutMs, 2000u);
    EXPECT_EQ(config.httpVerifyUrl, "http://verify.test/v");
    EXPECT_EQ(config.httpsTarget.port, 443);
    EXPECT_EQ(config.ftpTarget.host, "ftp.test");
    EXPECT_EQ(config.caBundle, "/tmp/ca.pem");

    for (int broken = 0; broken < 3; ++broken) {
        ActiveCheckSet checks = good;
        std::string& url = broken == 0   ? checks.httpVerifyUrl
                           : broken == 1 ? checks.httpsVerifyUrl
                                         : checks.ftpVerifyUrl;
        for (const char* bad : {"", "verify.test:0"}) {
            url = bad;
            EXPECT_FALSE(PrepareProbes(1000, 2000, checks, config)) << broken << ' ' << bad;
        }
    }
}

TEST(ProbeProxy, UnknownTypeFailsAndLeavesTheRecordAlone)
{
    ProbeConfig config;
    ASSERT_TRUE(PrepareProbes(
        1000, 2000, {"http://verify.test/", "", "https://verify.test/", "", "ftp://ftp.test/"},
        config));
    for (const char* type : {"GOPHER", "", "SOCKS", "HTTP "}) {
        ProxyServer record;
        record.type = type;
        record.status = ProxyStatus::NotMatched;
        record.time = 7.5;
        EXPECT_FALSE(ProbeProxy(config, record)) << type;
        EXPECT_EQ(record.status, ProxyStatus::NotMatched) << type;
        EXPECT_EQ(record.time, 7.5) << type;
    }
}

} // namespace
} // namespace tessival
