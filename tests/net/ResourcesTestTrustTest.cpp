// tessival-cli resources test fetches an https verify page signed by a private authority with
// the trust a check has: the authorities of --ca-bundle, else those of the option
// check.ca-file.
#include "core/AppState.h"
#include "core/CheckResource.h"
#include "core/SettingsFile.h"
#include "support/CliRunner.h"
#include "support/ProxyText.h"
#include "support/net/LoopbackServers.h"

#include <gtest/gtest.h>

namespace tessival::test::net {
namespace {

constexpr char kVerifyString[] = "tessival-trusted-page-5c1e";

TEST(ResourcesTestTrust, HttpsPageIsTrustedAsTheCheckTrustsIt)
{
    const TestPki pki;
    const TestPki stranger; // an authority that did not sign the page
    const NginxServer web(
        std::vector<WebPage>{{"/verify.html", std::string("<b>") + kVerifyString + "</b>"}}, &pki);

    TempDir home;
    AppState state;
    state.checkResources = {{web.HttpUrl("/verify.html"), kVerifyString, 1},
                            {web.HttpsUrl("/verify.html"), kVerifyString, 1},
                            {"ftp://127.0.0.1:1/", "", 1}};
    state.doc.SetCheckOptions(CheckOptions{.connectTimeoutMs = 2000, .checkTimeoutMs = 4000},
                              DeriveActiveCheckSet(state.checkResources));
    // An HTTPS entry: the https:// page is the one whose failure fails the command.
    ASSERT_TRUE(state.doc.Store().AddNew(MakeProxy("HTTPS", "127.0.0.1", 3128)));
    ASSERT_TRUE(SaveSettings(home / kSettingsFileName, state));

    const std::string ours = pki.CaFile().string();
    const std::string theirs = stranger.CaFile().string();
    struct Case {
        std::string option; // check.ca-file; empty: unset
        std::string flag;   // --ca-bundle; empty: not given
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"", "", false},       {"", ours, true},
        {ours, "", true},      {theirs, ours, true}, // the flag overrides the option
        {ours, theirs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("option '" + c.option + "', flag '" + c.flag + "'");
        const CliResult set =
            c.option.empty() ? RunCli(home.Path(), {"options", "reset", "check.ca-file"})
                             : RunCli(home.Path(), {"options", "set", "check.ca-file", c.option});
        ASSERT_EQ(set.exitCode, 0) << set.err;
        std::vector<std::string> words = {"resources", "test"};
        if (!c.flag.empty())
            words.insert(words.end(), {"--ca-bundle", c.flag});
        const CliResult run = RunCli(home.Path(), words);

        const auto at = run.out.find(web.HttpsUrl("/verify.html"));
        ASSERT_NE(at, std::string::npos) << run.out;
        const std::string row = run.out.substr(at, run.out.find('\n', at) - at);
        if (c.trusted) {
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            EXPECT_NE(row.find("reachable, holds its verify string"), std::string::npos) << row;
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
            EXPECT_NE(row.find("unreachable"), std::string::npos) << row;
            EXPECT_NE(row.find("certificate"), std::string::npos) << row;
        }
    }
}

} // namespace
} // namespace tessival::test::net
