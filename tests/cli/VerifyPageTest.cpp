// Whether the verify pages themselves can be reached: a check in which no proxy works says so
// when they cannot.
#include "cli/CheckState.h"
#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "support/CliRunner.h"
#include "support/LoopbackPeer.h"
#include "support/TempDir.h"
#include "support/net/FtpServer.h"

#include <gtest/gtest.h>

namespace tessival {
namespace {

using test::CliResult;
using test::RunCli;

// One page answers and holds its verify string, and another answers without it. The https and ftp
// pages point at port 1, where nothing listens.
TEST(VerifyPages, ResourcesTestFetchesEachPageDirectly)
{
    test::TempDir home;
    test::LoopbackPeer page(test::HttpAnswer(test::kVerifiedAnswer));
    test::LoopbackPeer other(test::HttpAnswer(test::kVerifiedAnswer));
    const std::string url = "http://127.0.0.1:" + std::to_string(page.Port()) + "/check.html";
    const std::string wrong = "http://127.0.0.1:" + std::to_string(other.Port()) + "/";
    test::SaveCheckState(home.Path(), {{url, test::kVerify, 1},
                                       {wrong, "not on the page", 0},
                                       {"https://127.0.0.1:1/", "x", 1},
                                       {"ftp://127.0.0.1:1/", "", 1}});
    const CliResult result = RunCli(home.Path(), {"resources", "test"});
    EXPECT_EQ(result.exitCode, 1); // active pages fail
    // Returns the output from the first mention of the URL to the end of that line, or an empty
    // string if the URL is absent. Each URL has a slash right after its port, so neither loopback
    // URL can match inside the other.
    const auto line = [&result](const std::string& url) {
        const auto at = result.out.find(url);
        return at == std::string::npos ? std::string()
                                       : result.out.substr(at, result.out.find('\n', at) - at);
    };
    EXPECT_NE(line(url).find("reachable, holds its verify string"), std::string::npos)
        << result.out;
    EXPECT_NE(line(wrong).find("reachable, but without its verify string"), std::string::npos)
        << result.out;
    EXPECT_NE(line("https://127.0.0.1:1/").find("unreachable"), std::string::npos) << result.out;
    // The saved state was read without being set aside as bad.
    EXPECT_FALSE(std::filesystem::exists(home / "Tessival.ini.bad"));
}

// The text of the "resources test" row of `url`.
std::string RowOf(const CliResult& result, const std::string& url)
{
    // If the row ends the output with no newline, the npos length takes the rest of the output.
    const auto at = result.out.find(url);
    return at == std::string::npos ? std::string()
                                   : result.out.substr(at, result.out.find('\n', at) - at);
}

// The user and password in each URL are the ones sent to the server.
TEST(VerifyPages, AnFtpPageIsReachedWithTheLoginItsUrlHolds)
{
    test::TempDir home;
    const test::net::FtpServer ftp;
    const std::string at = "127.0.0.1:" + std::to_string(ftp.Port()) + "/";
    const std::string anonymous = "ftp://anonymous:any@" + at;
    const std::string refused = "ftp://guest:guest@" + at; // the server takes anonymous only
    test::SaveCheckState(home.Path(), {{anonymous, "", 1}, {refused, "x", 0}});

    const CliResult result = RunCli(home.Path(), {"resources", "test"});

    // Only the guest page fails here, and it does not fail the run.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(RowOf(result, anonymous).find("reachable (no verify string is looked for"),
              std::string::npos)
        << result.out;
    const std::string guest = RowOf(result, refused);
    EXPECT_NE(guest.find("unreachable: "), std::string::npos) << result.out;
    // The failure is the server's refusal, not a name lookup: the log shows the guest login
    // arrived.
    EXPECT_EQ(guest.find("resolve"), std::string::npos) << guest;
    EXPECT_NE(ftp.Log().find("USER guest"), std::string::npos) << ftp.Log();
}

// An active page fails the test only when an entry of the list is checked against it.
TEST(VerifyPages, OnlyThePagesTheListIsCheckedAgainstCanFailTheTest)
{
    // A 404 answer whose body still carries text: the status alone makes the page unreachable.
    test::LoopbackPeer missing(test::HttpAnswer("HTTP/1.1 404 Not Found\r\nContent-Length: "
                                                "24\r\n\r\n<p>tessival-verified</p>"));
    const std::string http = "http://127.0.0.1:" + std::to_string(missing.Port()) + "/check.html";
    const std::vector<CheckResource> resources = {
        {http, test::kVerify, 1}, {"https://127.0.0.1:1/", "x", 1}, {"ftp://127.0.0.1:1/", "", 1}};
    // Gives which proxy types the list holds, whether end-to-end checks are on, and the exit code
    // expected. The only passing cases are SOCKS4, and SOCKS5 with XYZ, both with end-to-end off;
    // SOCKS5 alone with it on fails.
    const struct {
        std::vector<const char*> types;
        bool endToEnd;
        int exitCode;
    } cases[] = {
        {{"HTTP"}, true, 1},   {{"https"}, true, 1},   {{"FTP"}, false, 1},
        {{"SOCKS5"}, true, 1}, {{"SOCKS4"}, false, 0}, {{"SOCKS5", "XYZ"}, false, 0},
    };
    for (const auto& c : cases) {
        // A fresh home for each case, so no list or option carries over.
        test::TempDir home;
        std::vector<ProxyServer> proxies;
        for (const char* type : c.types)
            proxies.push_back(test::LoopbackProxy(type, 1));
        test::SaveCheckState(home.Path(), resources, proxies);
        if (!c.endToEnd)
            test::UseProbesOnly(home.Path());

        const CliResult result = RunCli(home.Path(), {"resources", "test"});

        EXPECT_EQ(result.exitCode, c.exitCode) << c.types[0] << "\n" << result.out;
        EXPECT_NE(RowOf(result, http).find("unreachable: HTTP status 404"), std::string::npos)
            << result.out;
        // For a passing case, both pages that would fail are reported as not checked against by
        // any entry.
        if (c.exitCode != 0)
            continue;
        for (const std::string& url : {http, std::string("https://127.0.0.1:1/")}) {
            EXPECT_NE(RowOf(result, url).find("(no entry of the list is checked against it)"),
                      std::string::npos)
                << result.out;
        }
    }
}

TEST(VerifyPages, ACheckWithNoProxyWorkingNamesTheUnreachableVerifyPage)
{
    test::TempDir home;
    // Nothing listens on port 1.
    test::SaveCheckState(home.Path(), test::UnreachableResources(),
                         {test::LoopbackProxy("HTTP", 1)});
    // A check in which every proxy fails still exits 0; the unreachable page is reported in the
    // output.
    const CliResult result = RunCli(home.Path(), {"check"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("working 0, failed 1"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("the verify page http://127.0.0.1:1/check.html cannot be reached"),
              std::string::npos)
        << result.out;
    // No entry of the list is checked against the https:// page.
    EXPECT_EQ(result.out.find("https://127.0.0.1:1/check.html"), std::string::npos) << result.out;
}

} // namespace
} // namespace tessival
