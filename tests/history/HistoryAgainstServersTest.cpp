// tessival-cli check, run three times against squid on loopback while squid is stopped during
// the second run: the history, the list's numbers and the eviction the sequence implies.
#include "core/AppState.h"
#include "core/CheckResource.h"
#include "core/SettingsFile.h"
#include "history/CheckHistory.h"
#include "store/EntryFacts.h"
#include "support/CliRunner.h"
#include "support/net/LoopbackServers.h"

#include <gtest/gtest.h>
#include <optional>

namespace tessival::test::net {
namespace {

constexpr char kVerifyString[] = "tessival-history-verify-5c1e";

ProxyServer Entry(const char* type, std::uint16_t port)
{
    ProxyServer entry;
    entry.type = type;
    entry.address = 0x7F000001;
    entry.port = port;
    return entry;
}

bool InSavedList(const std::filesystem::path& home, const ProxyServer& key)
{
    return SavedState(home)->doc.Store().Find(key);
}

// Runs `check`, returning the seconds since 1970 before and after it.
std::pair<std::int64_t, std::int64_t> Check(const std::filesystem::path& home)
{
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t before = now();
    const CliResult run = RunCli(home, {"check"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return {before, now()};
}

TEST(HistoryAgainstServersTest, WorkingFailingWorkingGivesTwoInThreeAndEvictsTheDead)
{
    const NginxServer web(
        std::vector<WebPage>{{"/verify.html", std::string("<b>") + kVerifyString + "</b>"}});
    std::optional<SquidServer> squid(std::in_place);
    const std::uint16_t squidPort = squid->Port();
    // A SOCKS5 entry whose server never comes up.
    const ProxyServer dead = Entry("SOCKS5", PickFreePort());
    const ProxyServer http = Entry("HTTP", squidPort);

    TempDir home;
    AppState state;
    // Only the HTTP verify page is fetched by these entries; the others must merely be named.
    const std::string unused = "127.0.0.1:" + std::to_string(PickFreePort());
    state.checkResources = {{web.HttpUrl("/verify.html"), kVerifyString, 1},
                            {"https://" + unused + "/", kVerifyString, 1},
                            {"ftp://" + unused + "/", "", 1}};
    CheckOptions options;
    options.connectTimeoutMs = 2000;
    options.checkTimeoutMs = 5000;
    options.threads = 4;
    state.doc.SetCheckOptions(options, DeriveActiveCheckSet(state.checkResources));
    ASSERT_TRUE(state.doc.Store().AddNew(http));
    ASSERT_TRUE(state.doc.Store().AddNew(dead));
    ASSERT_TRUE(SaveSettings(home / kSettingsFileName, state));
    for (const auto& [name, value] :
         {std::pair{"check.remove-after-failures", "2"}, std::pair{"check.retries", "1"}}) {
        const CliResult set = RunCli(home.Path(), {"options", "set", name, value});
        ASSERT_EQ(set.exitCode, 0) << set.err;
    }

    Check(home.Path());
    EXPECT_TRUE(InSavedList(home.Path(), dead)) << "one failure is not two";

    squid.reset();
    const CliResult second = RunCli(home.Path(), {"check"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("removed 1 proxy server after 2 consecutive failures"),
              std::string::npos)
        << second.out;
    EXPECT_FALSE(InSavedList(home.Path(), dead));
    EXPECT_TRUE(InSavedList(home.Path(), http)) << "one failure in a row is not two";

    squid.emplace(SquidOptions{.port = squidPort});
    const auto [thirdStart, thirdEnd] = Check(home.Path());

    const CliResult history =
        RunCli(home.Path(), {"history", "127.0.0.1:" + std::to_string(squidPort)});
    ASSERT_EQ(history.exitCode, 0) << history.err;
    const std::string& out = history.out;
    EXPECT_NE(out.find("3 checks, working 2/3 (67%)"), std::string::npos) << out;
    EXPECT_NE(out.find("consecutive failures 0"), std::string::npos) << out;
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
    // The failure was retried once, and the retry failed too: the row is marked.
    bool lastWorkingShown = false;
    for (std::int64_t t = thirdStart; t <= thirdEnd; ++t)
        lastWorkingShown =
            lastWorkingShown || out.find("last working " + LastCheckedText(t)) != std::string::npos;
    EXPECT_TRUE(lastWorkingShown) << out;

    const CliResult list = RunCli(home.Path(), {"list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("2/3 (67%)"), std::string::npos) << list.out;

    // Removed from the list, the dead entry's checks are kept; --clear forgets them.
    const std::string deadName = "socks5://127.0.0.1:" + std::to_string(dead.port);
    const CliResult kept = RunCli(home.Path(), {"history", deadName});
    EXPECT_NE(kept.out.find("2 checks, working 0/2 (0%)"), std::string::npos) << kept.out;
    EXPECT_NE(kept.out.find("consecutive failures 2"), std::string::npos) << kept.out;
    const CliResult cleared = RunCli(home.Path(), {"history", "--clear", deadName});
    EXPECT_NE(cleared.out.find("2 checks forgotten"), std::string::npos) << cleared.out;
    EXPECT_NE(RunCli(home.Path(), {"history", deadName}).out.find("no checks kept"),
              std::string::npos);
}

} // namespace
} // namespace tessival::test::net
