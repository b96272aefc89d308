// Whether the verify pages themselves can be reached: a check in which no proxy works says so
// when they cannot.
#include "cli/CheckState.h"
#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "support/CliRunner.h"
#include "support/LoopbackPeer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tessival {
namespace {

using test::CliResult;
using test::RunCli;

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
    EXPECT_FALSE(std::filesystem::exists(home / "Tessival.ini.bad"));
}

TEST(VerifyPages, ACheckWithNoProxyWorkingNamesTheUnreachableVerifyPage)
{
    test::TempDir home;
    // Nothing listens on port 1.
    test::SaveCheckState(home.Path(), test::UnreachableResources(),
                         {test::LoopbackProxy("HTTP", 1)});
    const CliResult result = RunCli(home.Path(), {"check"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("working 0, failed 1"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("the verify page http://127.0.0.1:1/check.html cannot be reached"),
              std::string::npos)
        << result.out;
}

} // namespace
} // namespace tessival
