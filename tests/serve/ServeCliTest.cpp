// tessival-cli serve as a user runs it: over a saved list, until stopped, saving what it
// learned about the upstreams.
#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "history/CheckHistory.h"
#include "store/EntryFacts.h"
#include "store/OpenStore.h"
#include "support/CliRunner.h"
#include "support/net/LoopbackServers.h"
#include "tests/serve/ServeFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

namespace tessival::test::net {
namespace {

using namespace std::chrono_literals;

constexpr char kBody[] = "served-by-the-cli-77c0";

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

void SaveList(const std::filesystem::path& home, const std::vector<ProxyServer>& entries)
{
    AppState state;
    for (const ProxyServer& entry : entries)
        ASSERT_TRUE(state.doc.Proxies().AddLoaded(entry));
    ASSERT_TRUE(SaveSettings(home / kSettingsFileName, state));
}

// Three working upstreams, 30 requests spread over all three; one of them stopped, the next 30
// still all served, and the stopped one saved as not working when serving ends.
TEST(ServeCliTest, SpreadsOverThreeUpstreamsAndSurvivesLosingOne)
{
    const NginxServer web(std::vector<WebPage>{{"/page.html", kBody}});
    const SquidServer first;
    const DanteServer second(DanteOptions{.logConnects = true});
    SquidServer third;
    TempDir home;
    const ProxyServer lost = Upstream("HTTP", third.Port());
    SaveList(home.Path(), {Upstream("HTTP", first.Port()), Upstream("SOCKS5", second.Port()), lost,
                           Upstream("HTTP", PickFreePort(), {}, {})});
    {
        // The fourth one is not working: the default filter leaves it out.
        AppState state;
        ASSERT_EQ(LoadSettings(home / kSettingsFileName, state), SettingsLoadResult::Whole);
        ProxyServer broken;
        ASSERT_TRUE(state.doc.Proxies().GetAt(3, broken));
        broken.status = ProxyStatus::NotConnected;
        ASSERT_TRUE(state.doc.Proxies().UpdateResult(broken));
        ASSERT_TRUE(SaveSettings(home / kSettingsFileName, state));
    }

    const std::uint16_t port = PickFreePort();
    ServerProcess serve("tessival-cli serve",
                        {TESSIVAL_CLI, "--home", home.Path().string(), "serve", "--listen",
                         "127.0.0.1:" + std::to_string(port), "--max-failures", "2"},
                        home / "serve.out");
    serve.WaitForPort(port);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
    const std::string page = web.HttpUrl("/page.html");
    for (int i = 0; i < 30; ++i) {
        const CurlAnswer answer = Curl({"-x", proxy, page});
        EXPECT_EQ(answer.body, kBody) << "request " << i << answer.err;
    }
    // The upstreams write a request's line once it has ended, which may be just after the
    // client got its answer.
    std::size_t viaFirst = 0;
    std::size_t viaSecond = 0;
    std::size_t viaThird = 0;
    for (const auto until = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
        viaFirst = Count(first.AccessLog(), "/page.html");
        viaSecond = Count(second.Log(), "tcp/connect");
        viaThird = Count(third.AccessLog(), "/page.html");
        if (viaFirst + viaSecond + viaThird >= 30)
            break;
    }
    std::cout << "requests through each upstream: " << viaFirst << ", " << viaSecond << ", "
              << viaThird << "\n";
    EXPECT_EQ(viaFirst + viaSecond + viaThird, 30u) << second.Log();
    EXPECT_GE(viaFirst, 1u);
    EXPECT_GE(viaSecond, 1u);
    EXPECT_GE(viaThird, 1u);

    third.Stop();
    for (int i = 0; i < 30; ++i) {
        const CurlAnswer answer = Curl({"-x", proxy, page});
        EXPECT_EQ(answer.body, kBody)
            << "request " << i << " after one upstream stopped" << answer.err;
    }
    serve.Stop(); // SIGTERM: ends cleanly and saves
    const std::string output = serve.Log();
    EXPECT_NE(output.find("serving 127.0.0.1:" + std::to_string(port) + " through 3 upstreams"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("served 60, failed 0"), std::string::npos) << output;
    EXPECT_NE(output.find("set aside 1"), std::string::npos) << output;

    AppState after;
    ASSERT_EQ(LoadSettings(home / kSettingsFileName, after), SettingsLoadResult::Whole);
    for (std::size_t i = 0; i < 3; ++i) {
        ProxyServer entry;
        ASSERT_TRUE(after.doc.Proxies().GetAt(i, entry));
        EXPECT_EQ(entry.status,
                  SameKey(entry, lost) ? ProxyStatus::NotConnected : ProxyStatus::Working)
            << entry.port;
    }
    std::string note;
    auto store = OpenStore(home.Path(), note);
    ASSERT_TRUE(store) << note;
    const auto facts = ReadAllEntryFacts(*store);
    const auto found = facts.find(store->EntryKey(lost));
    ASSERT_NE(found, facts.end());
    EXPECT_NE(found->second.reason.find("set aside after 2 failures in a row"), std::string::npos)
        << found->second.reason;
    // The entry's history holds the failure as one check, the others none.
    ASSERT_TRUE(CreateHistoryTables(*store));
    const std::vector<HistoryCheck> checks = ReadEntryHistory(*store, lost);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].status, ProxyStatus::NotConnected);
    EXPECT_EQ(checks[0].reason, found->second.reason);
    for (std::size_t i = 0; i < 3; ++i) {
        ProxyServer entry;
        ASSERT_TRUE(after.doc.Proxies().GetAt(i, entry));
        if (!SameKey(entry, lost)) {
            EXPECT_TRUE(ReadEntryHistory(*store, entry).empty()) << entry.port;
        }
    }
}

TEST(ServeCliTest, UsageRulesAndCtrlC)
{
    TempDir home;
    SaveList(home.Path(), {Upstream("SOCKS5", PickFreePort())});

    struct Case {
        std::vector<std::string> words;
        int exitCode;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"serve", "--listen", "0.0.0.0:0"}, 1, "give --user and --password"},
        {{"serve", "--listen", "0.0.0.0:0", "--user", "u"}, 1, "--user and --password go together"},
        {{"serve", "--filter", "not-working"}, 1, "no not-working proxy servers"},
        {{"serve", "--type", "FTP"}, 2, "not a type that can serve"},
        {{"serve", "--pick", "best"}, 2, "best"},
        {{"serve", "--listen", "localhost:80"}, 1, "not an IPv4 ADDRESS:PORT"},
    };
    for (const Case& c : cases) {
        const CliResult run = RunCli(home.Path(), c.words);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.words.back() << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }

    // Another address with a password is served; Ctrl-C ends it with 130, and the password
    // shows nowhere.
    const CliResult run =
        RunCli(home.Path(),
               {"serve", "--listen", "127.0.0.1:0", "--user", "u", "--password", "hunter2-secret"},
               1500ms);
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_NE(run.out.find("with a password"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("serve: stopped"), std::string::npos) << run.out;
    EXPECT_EQ((run.out + run.err).find("hunter2-secret"), std::string::npos);

    // Nor in the process's arguments as other users see them, in either spelling.
    for (const std::vector<std::string>& secret :
         {std::vector<std::string>{"--password", "hunter2-secret"},
          std::vector<std::string>{"--password=hunter2-secret"}}) {
        const std::uint16_t port = PickFreePort();
        std::vector<std::string> words = {
            TESSIVAL_CLI, "--home",   home.Path().string(),
            "serve",      "--listen", "127.0.0.1:" + std::to_string(port),
            "--user",     "u"};
        words.insert(words.end(), secret.begin(), secret.end());
        ServerProcess serve("tessival-cli serve", words, home / "serve.out");
        serve.WaitForPort(port);
        std::ifstream file("/proc/" + std::to_string(serve.Pid()) + "/cmdline");
        const std::string arguments((std::istreambuf_iterator<char>(file)), {});
        EXPECT_NE(arguments.find("serve"), std::string::npos) << arguments;
        EXPECT_EQ(arguments.find("hunter2"), std::string::npos) << secret.back();
    }
}

} // namespace
} // namespace tessival::test::net
