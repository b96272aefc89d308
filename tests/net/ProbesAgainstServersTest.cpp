// Every probe against real proxies on loopback: squid (plain, with basic auth, CONNECT, FTP
// gateway to vsftpd), dante (SOCKS5 with and without user name and password, SOCKS4) and nginx
// as the verify origin over http and https.
#include "check/Probes.h"
#include "support/net/LoopbackServers.h"
#include "support/net/ServerSet.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace tessival::test::net {
namespace {

constexpr char kVerifyString[] = "tessival-verify-3f9c";
constexpr std::uint32_t kConnectMs = 2000;
constexpr std::uint32_t kCheckMs = 5000;
// A time no probe can measure: a failed probe must leave it in place.
constexpr double kOldTime = 99.5;

struct Proxy {
    const char* type;
    std::uint16_t port;
    std::string user;
    std::string password;
};

ProxyServer Record(const Proxy& proxy)
{
    ProxyServer record;
    record.type = proxy.type;
    record.address = 0x7F000001; // 127.0.0.1
    record.port = proxy.port;
    record.user = proxy.user;
    record.password = proxy.password;
    record.time = kOldTime;
    return record;
}

std::string Describe(const ProxyServer& record)
{
    return record.type + " :" + std::to_string(record.port) + " user '" + record.user +
           "' password '" + record.password + "'";
}

class ProbesAgainstServersTest : public ServerSetTest {
protected:
    static void SetUpTestSuite()
    {
        StartServers({{"/verify.html", std::string("<p>") + kVerifyString + "</p>"}});
        closedPort = PickFreePort();
    }

    void SetUp() override
    {
        ServerSetTest::SetUp();
        if (HasFatalFailure())
            return;
        ActiveCheckSet checks;
        checks.httpVerifyUrl = servers->web.HttpUrl("/verify.html");
        checks.httpVerifyString = kVerifyString;
        checks.httpsVerifyUrl = servers->web.HttpsUrl("/verify.html");
        checks.httpsVerifyString = kVerifyString;
        checks.ftpVerifyUrl = servers->ftp.Url();
        ASSERT_TRUE(PrepareProbes(kConnectMs, kCheckMs, checks, config));
        config.caBundle = servers->pki.CaFile().string();
    }
    void TearDown() override { FinishProbes(config); }

    // The verdict of one probe, with the time checked against the status.
    static void ExpectVerdict(const ProbeConfig& config, const Proxy& proxy, ProxyStatus status)
    {
        ProxyServer record = Record(proxy);
        const bool works = ProbeProxy(config, record);
        SCOPED_TRACE(Describe(record));
        EXPECT_EQ(record.status, status);
        EXPECT_EQ(works, status == ProxyStatus::Working);
        if (status == ProxyStatus::Working) {
            EXPECT_GE(record.time, 0.0);
            EXPECT_LT(record.time, kCheckMs * 0.001);
        } else {
            EXPECT_EQ(record.time, kOldTime);
        }
    }

    ProbeConfig config;

    static inline std::uint16_t closedPort = 0;
};

TEST_F(ProbesAgainstServersTest, EachTypeWorksThroughItsServer)
{
    const Proxy proxies[] = {
        {"HTTP", servers->squid.Port(), "", ""},              // raw GET through squid
        {"HTTP", servers->guarded.Port(), "alice", "s3cret"}, // proxy authentication
        {"HTTPS", servers->squid.Port(), "", ""},             // CONNECT to nginx over TLS
        {"FTP", servers->squid.Port(), "", ""},               // squid logs in to vsftpd
        {"SOCKS5", servers->socks.Port(), "", ""},            // method 0
        {"SOCKS5", servers->socksAuth.Port(), "bob", "pa55"}, // method 2
        {"SOCKS4", servers->socks.Port(), "", ""},            // bare connect
        {"socks5", servers->socks.Port(), "", ""},            // the type is read without case
    };
    for (const Proxy& proxy : proxies)
        ExpectVerdict(config, proxy, ProxyStatus::Working);
}

TEST_F(ProbesAgainstServersTest, RefusedCredentialsAreNotWorking)
{
    const Proxy proxies[] = {
        // squid's own 407 page is an answer without the verify string.
        {"HTTP", servers->guarded.Port(), "alice", "wrong"},
        {"HTTP", servers->guarded.Port(), "mallory", "s3cret"},
        {"HTTP", servers->guarded.Port(), "alice", ""},
    };
    for (const Proxy& proxy : proxies)
        ExpectVerdict(config, proxy, ProxyStatus::NotMatched);

    // The raw probe reads the 407 status itself.
    ExpectVerdict(config, {"HTTP", servers->guarded.Port(), "", ""}, ProxyStatus::NotConnected);
    // dante refuses a wrong password, and the empty pair 0x01 0x00 0x00, at the credentials
    // step already.
    ExpectVerdict(config, {"SOCKS5", servers->socksAuth.Port(), "bob", "wrong"},
                  ProxyStatus::NotConnected);
    ExpectVerdict(config, {"SOCKS5", servers->socksAuth.Port(), "", ""}, ProxyStatus::NotConnected);
}

TEST_F(ProbesAgainstServersTest, NothingListeningIsNotConnectedForEveryType)
{
    for (const char* type : {"HTTP", "HTTPS", "FTP", "SOCKS4", "SOCKS5"})
        ExpectVerdict(config, {type, closedPort, "", ""}, ProxyStatus::NotConnected);
    ExpectVerdict(config, {"HTTP", closedPort, "alice", "s3cret"}, ProxyStatus::NotConnected);
}

TEST_F(ProbesAgainstServersTest, AnswerWithoutTheVerifyStringIsNotMatched)
{
    ProbeConfig elsewhere = config;
    elsewhere.httpVerifyString = "not-on-the-page";
    elsewhere.httpsVerifyString = "not-on-the-page";
    const Proxy proxies[] = {
        {"HTTP", servers->squid.Port(), "", ""},
        {"HTTP", servers->guarded.Port(), "alice", "s3cret"},
        {"HTTPS", servers->squid.Port(), "", ""},
    };
    for (const Proxy& proxy : proxies)
        ExpectVerdict(elsewhere, proxy, ProxyStatus::NotMatched);

    // The verify string is matched with its case.
    ProbeConfig upper = config;
    upper.httpVerifyString = "TESSIVAL-VERIFY-3F9C";
    ExpectVerdict(upper, {"HTTP", servers->squid.Port(), "", ""}, ProxyStatus::NotMatched);
}

TEST_F(ProbesAgainstServersTest, HttpsOriginOutsideTheTrustIsNotConnected)
{
    ProbeConfig systemTrust = config;
    systemTrust.caBundle.clear(); // the test CA is not in the system store
    ExpectVerdict(systemTrust, {"HTTPS", servers->squid.Port(), "", ""}, ProxyStatus::NotConnected);
}

TEST_F(ProbesAgainstServersTest, ProxyThatCannotReachTheTargetIsNotConnected)
{
    // squid answers with its own error page (502/503) when the FTP server or the origin is
    // gone: that is no success.
    ProbeConfig gone = config;
    ASSERT_TRUE(ParseVerifyUrl(VerifyProtocol::Ftp,
                               "ftp://127.0.0.1:" + std::to_string(closedPort) + "/",
                               gone.ftpTarget));
    ExpectVerdict(gone, {"FTP", servers->squid.Port(), "", ""}, ProxyStatus::NotConnected);

    gone.httpVerifyUrl = "http://127.0.0.1:" + std::to_string(closedPort) + "/verify.html";
    ASSERT_TRUE(ParseVerifyUrl(VerifyProtocol::Http, gone.httpVerifyUrl, gone.httpTarget));
    ExpectVerdict(gone, {"HTTP", servers->squid.Port(), "", ""}, ProxyStatus::NotConnected);
}

TEST_F(ProbesAgainstServersTest, ManyProbesAtOnceShareOneConfig)
{
    const Proxy proxies[] = {
        {"HTTP", servers->squid.Port(), "", ""},
        {"HTTP", servers->guarded.Port(), "alice", "s3cret"},
        {"HTTPS", servers->squid.Port(), "", ""},
        {"FTP", servers->squid.Port(), "", ""},
        {"SOCKS5", servers->socksAuth.Port(), "bob", "pa55"},
        {"SOCKS4", servers->socks.Port(), "", ""},
    };
    constexpr int kRounds = 4;
    std::vector<ProxyServer> records;
    for (int round = 0; round < kRounds; ++round) {
        for (const Proxy& proxy : proxies)
            records.push_back(Record(proxy));
    }
    std::vector<std::thread> workers;
    for (ProxyServer& record : records)
        workers.emplace_back([this, &record] { ProbeProxy(config, record); });
    for (std::thread& worker : workers)
        worker.join();
    for (const ProxyServer& record : records)
        EXPECT_EQ(record.status, ProxyStatus::Working) << Describe(record);
}

} // namespace
} // namespace tessival::test::net
