// The loopback servers behave as the network tests rely on, seen through an independent client
// (curl): pages and statuses of nginx, squid with and without basic auth (CONNECT, FTP gateway),
// dante with and without user name and password, SOCKS4.
#include "support/net/LoopbackServers.h"

#include "support/net/ServerSet.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace tessival::test::net {
namespace {

// status is the text curl prints for -w %{http_code}, and body is the file curl writes with -o.
struct Reply {
    std::string status;
    std::string body;
};

// curl's exit code is not 0 when it gets no HTTP answer at all: RunTool then throws. No proxy
// from the environment: a later "-x" names the one to use.
Reply Curl(std::vector<std::string> arguments)
{
    // The body file lives in this temporary directory, so it is read before Curl returns.
    TempDir dir;
    const auto body = dir / "body";
    // --proxy "" turns off any proxy from the environment, and -w makes stdout hold only the
    // status that RunTool returns. --max-time 10 stays under RunTool's 15 seconds, so curl gives
    // up first.
    std::vector<std::string> argv = {
        "/usr/bin/curl", "-sS", "--max-time",  "10", "--proxy", "", "-o",
        body.string(),   "-w",  "%{http_code}"};
    // Appended after the fixed arguments, so a "-x" here replaces the empty --proxy.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Reply reply;
    reply.status = RunTool(argv, std::chrono::seconds(15));
    reply.body = dir.Read("body");
    return reply;
}

class LoopbackServersTest : public ServerSetTest {
protected:
    static void SetUpTestSuite()
    {
        // As NginxAnswersEachPageShape shows, /list.asp answers 405 to a GET and its body to a
        // POST, and /gone.html answers 404 with its body as text/plain.
        StartServers({{"/verify.html", "tessival-ok"},
                      {"/list.asp", "10.1.2.3:8080", 200, true},
                      {"/gone.html", "10.4.5.6:3128", 404, false, "text/plain"}});
    }

    static std::string Socks(const char* scheme, const std::string& credentials, std::uint16_t port)
    {
        return std::string(scheme) + "://" + credentials + "127.0.0.1:" + std::to_string(port);
    }
};

TEST_F(LoopbackServersTest, NginxAnswersEachPageShape)
{
    const Reply page = Curl({servers->web.HttpUrl("/verify.html")});
    EXPECT_EQ(page.status, "200");
    EXPECT_EQ(page.body, "tessival-ok");

    // A GET is refused; "-d" makes curl POST, which gets the body.
    EXPECT_EQ(Curl({servers->web.HttpUrl("/list.asp")}).status, "405");
    const Reply posted = Curl({"-d", "a=b", servers->web.HttpUrl("/list.asp")});
    EXPECT_EQ(posted.status, "200");
    EXPECT_EQ(posted.body, "10.1.2.3:8080");

    const Reply gone = Curl({servers->web.HttpUrl("/gone.html")});
    EXPECT_EQ(gone.status, "404");
    EXPECT_EQ(gone.body, "10.4.5.6:3128");

    EXPECT_EQ(Curl({servers->web.HttpUrl("/nothing-here")}).status, "404");
    // A file copied into the root after start is served, so nginx reads pages from disk at request
    // time.
    TempDir scratch;
    std::filesystem::copy_file(scratch.Write("late.txt", "written later"),
                               servers->web.Root() / "late.txt");
    EXPECT_EQ(Curl({servers->web.HttpUrl("/late.txt")}).body, "written later");
}

TEST_F(LoopbackServersTest, NginxHttpsIsTrustedOnlyThroughTheTestCa)
{
    // Only --cacert with the test CA makes the HTTPS answer trusted.
    const Reply page =
        Curl({"--cacert", servers->pki.CaFile().string(), servers->web.HttpsUrl("/verify.html")});
    EXPECT_EQ(page.status, "200");
    EXPECT_EQ(page.body, "tessival-ok");
    // The system store does not hold the test CA.
    EXPECT_THROW(Curl({servers->web.HttpsUrl("/verify.html")}), std::runtime_error);
}

TEST_F(LoopbackServersTest, SquidRelaysHttpConnectAndFtp)
{
    EXPECT_EQ(Curl({"-x", servers->squid.Url(), servers->web.HttpUrl("/verify.html")}).body,
              "tessival-ok");
    // With an https URL, curl asks squid for a CONNECT tunnel and checks nginx's certificate
    // itself, so the test CA is still needed.
    const Reply tunneled =
        Curl({"-x", servers->squid.Url(), "--cacert", servers->pki.CaFile().string(),
              servers->web.HttpsUrl("/verify.html")});
    EXPECT_EQ(tunneled.status, "200");
    EXPECT_EQ(tunneled.body, "tessival-ok");
    // squid fetches the FTP listing and relays it as an HTTP 200 whose body names readme.txt.
    const Reply listing = Curl({"-x", servers->squid.Url(), servers->ftp.Url()});
    EXPECT_EQ(listing.status, "200");
    EXPECT_NE(listing.body.find("readme.txt"), std::string::npos) << listing.body;
}

TEST_F(LoopbackServersTest, SquidWithBasicAuthWantsItsUser)
{
    const std::string url = servers->web.HttpUrl("/verify.html");
    struct Case {
        std::string credentials;
        std::string status;
    };
    // Only the right pair gets 200; a wrong password, an unknown user and no credentials all get
    // 407.
    for (const Case& c : {Case{"alice:s3cret", "200"}, Case{"alice:wrong", "407"},
                          Case{"mallory:s3cret", "407"}, Case{"", "407"}}) {
        std::vector<std::string> arguments = {"-x", servers->guarded.Url(), url};
        // Added only for non-empty credentials, so the "" case sends no proxy user at all.
        if (!c.credentials.empty())
            arguments.insert(arguments.begin(), {"--proxy-user", c.credentials});
        EXPECT_EQ(Curl(arguments).status, c.status) << c.credentials;
    }
}

TEST_F(LoopbackServersTest, DanteRelaysSocks5AndSocks4)
{
    const std::string url = servers->web.HttpUrl("/verify.html");
    // The open dante port takes both SOCKS5 and SOCKS4. socksAuth wants bob:pa55, and a wrong or
    // missing pair fails the handshake, so curl exits non-zero and RunTool throws.
    EXPECT_EQ(Curl({"-x", Socks("socks5", "", servers->socks.Port()), url}).body, "tessival-ok");
    EXPECT_EQ(Curl({"-x", Socks("socks4", "", servers->socks.Port()), url}).body, "tessival-ok");
    EXPECT_EQ(Curl({"-x", Socks("socks5", "bob:pa55@", servers->socksAuth.Port()), url}).body,
              "tessival-ok");
    EXPECT_THROW(Curl({"-x", Socks("socks5", "bob:wrong@", servers->socksAuth.Port()), url}),
                 std::runtime_error);
    EXPECT_THROW(Curl({"-x", Socks("socks5", "", servers->socksAuth.Port()), url}),
                 std::runtime_error);
}

TEST_F(LoopbackServersTest, ListeningOnAllAddressesReachesEveryLoopbackAddress)
{
    const DanteServer wide(DanteOptions{.listenOnAllAddresses = true});
    const SquidServer wideHttp(SquidOptions{.listenOnAllAddresses = true});
    const std::string url = servers->web.HttpUrl("/verify.html");
    for (const char* address : {"127.0.0.1", "127.9.8.7"}) {
        const std::string at = std::string(address) + ":";
        EXPECT_EQ(Curl({"-x", "socks5://" + at + std::to_string(wide.Port()), url}).body,
                  "tessival-ok");
        EXPECT_EQ(Curl({"-x", "http://" + at + std::to_string(wideHttp.Port()), url}).body,
                  "tessival-ok");
    }
    // The narrow ones answer on 127.0.0.1 only.
    EXPECT_THROW(Curl({"-x", "socks5://127.9.8.7:" + std::to_string(servers->socks.Port()), url}),
                 std::runtime_error);
}

} // namespace
} // namespace tessival::test::net
