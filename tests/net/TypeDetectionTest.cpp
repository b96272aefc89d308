// Entries that came without a type, through tessival-cli against real servers on loopback: the
// check finds squid's type and dante's, merges with an entry the list holds with that type, and
// meets a refused port and a silent one once for every type.
#include "VerifyPages.h"
#include "core/AppState.h"
#include "core/CheckResource.h"
#include "core/SettingsFile.h"
#include "support/CliRunner.h"
#include "support/LoopbackPeer.h"
#include "support/ProxyText.h"
#include "support/TempDir.h"
#include "support/net/LoopbackServers.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>

namespace tessival::test::net {
namespace {

constexpr char kVerifyString[] = "tessival-detect-verify-7d2a";

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The entries of `home`'s list at 127.0.0.1:port, whatever their type.
std::vector<ProxyServer> AtPort(const std::filesystem::path& home, std::uint16_t port)
{
    const auto state = SavedState(home);
    std::vector<ProxyServer> found;
    ProxyServer entry;
    for (std::size_t i = 0; state->doc.Store().GetAt(i, entry); ++i)
        if (entry.port == port)
            found.push_back(entry);
    return found;
}

TEST(TypeDetection, BareEntriesFindTheirTypeOrSayNoneWorked)
{
    TestPki pki;
    const NginxServer web(
        std::vector<WebPage>{{"/verify.html", std::string("<b>") + kVerifyString + "</b>"}}, &pki);
    const FtpServer ftp;
    const SquidServer squid;
    const DanteServer dante;
    const std::uint16_t refused = PickFreePort();
    std::atomic<int> silentConnections{0};
    LoopbackPeer silent([&silentConnections](PeerConnection& c) {
        ++silentConnections;
        c.ReadToEnd(std::chrono::seconds(8));
    });

    TempDir home;
    AppState state;
    CheckAgainst(state, web, ftp, kVerifyString,
                 CheckOptions{.connectTimeoutMs = 2000, .checkTimeoutMs = 4000, .threads = 10});
    // dante is on the list already as SOCKS5: its bare twin must become that entry.
    ASSERT_TRUE(state.doc.Store().AddNew(MakeProxy("SOCKS5", "127.0.0.1", dante.Port())));
    ASSERT_TRUE(SaveSettings(home / kSettingsFileName, state));

    const auto file = home / "bare.txt";
    std::ofstream(file) << "127.0.0.1:" << squid.Port() << "\n127.0.0.1:" << dante.Port()
                        << "\n127.0.0.1:" << refused << "\n127.0.0.1:" << silent.Port() << "\n";
    const CliResult imported = RunCli(home.Path(), {"import", file.string()});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const CliResult listed = RunCli(home.Path(), {"list"});
    EXPECT_EQ(Occurrences(listed.out, "type unknown"), 4u) << listed.out;

    const CliResult run =
        RunCli(home.Path(), {"check", "--verbose", "--ca-bundle", pki.CaFile().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("types found: 2 (1 merged with an entry of that type)"),
              std::string::npos)
        << run.out;

    const auto squidEntries = AtPort(home.Path(), squid.Port());
    ASSERT_EQ(squidEntries.size(), 1u);
    EXPECT_EQ(squidEntries[0].type, "HTTP");
    EXPECT_EQ(squidEntries[0].status, ProxyStatus::Working);

    const auto danteEntries = AtPort(home.Path(), dante.Port());
    ASSERT_EQ(danteEntries.size(), 1u);
    EXPECT_EQ(danteEntries[0].type, "SOCKS5");
    EXPECT_EQ(danteEntries[0].status, ProxyStatus::Working);

    const auto refusedEntries = AtPort(home.Path(), refused);
    ASSERT_EQ(refusedEntries.size(), 1u);
    EXPECT_EQ(refusedEntries[0].type, "HTTP");
    EXPECT_EQ(refusedEntries[0].status, ProxyStatus::NotConnected);
    // Every type meets a refused or silent address at once, side by side: the greetings and the
    // HTTP check, each one connection, and nothing tried after them.
    const auto tries = [&run](std::uint16_t port, const char* type) {
        return Occurrences(run.err,
                           "Trying Proxy Server: 127.0.0.1:" + std::to_string(port) + "@" + type);
    };
    for (const std::uint16_t port : {refused, silent.Port()}) {
        EXPECT_EQ(tries(port, "HTTP"), 1u) << run.err;
        EXPECT_EQ(tries(port, "SOCKS"), 0u) << run.err;
    }
    EXPECT_EQ(silentConnections.load(), 3);
    // squid answered HTTP: the SOCKS types were never checked, only greeted.
    EXPECT_EQ(tries(squid.Port(), "HTTP"), 1u) << run.err;
    EXPECT_EQ(tries(squid.Port(), "SOCKS"), 0u) << run.err;
    EXPECT_EQ(tries(dante.Port(), "SOCKS5"), 1u) << run.err;

    // The found types lose their mark; the others keep it, with their reason.
    const CliResult after = RunCli(home.Path(), {"list", "--columns", "type,port,reason"});
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(Occurrences(after.out, "type unknown"), 2u) << after.out;
    EXPECT_NE(after.out.find("type unknown; no type worked (refused)"), std::string::npos)
        << after.out;
    EXPECT_NE(after.out.find("type unknown; no type worked (timed out)"), std::string::npos)
        << after.out;
}

} // namespace
} // namespace tessival::test::net
