// tessival-cli refresh against real servers on loopback: pages of bare lines naming a squid and
// a dante, pages that fail in each way a source can, and the health every source keeps.
#include "VerifyPages.h"
#include "core/AppState.h"
#include "core/CheckResource.h"
#include "core/SettingsFile.h"
#include "download/HostilePages.h"
#include "download/HttpPeer.h"
#include "harvest/WellKnownSources.h"
#include "support/CliRunner.h"
#include "support/ProxyText.h"
#include "support/net/LoopbackServers.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace tessival::test::net {
namespace {

// The string each verify page must hold; SetUp hands it to CheckAgainst as what a check looks for,
// and /verify.html serves it inside bold tags.
constexpr char kVerifyString[] = "tessival-refresh-verify-5c1e";

std::string Line(std::uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port) + "\n";
}

// The cells of `web list` under the health headings, for the row whose URL is `url`.
std::map<std::string, std::string> HealthOf(const std::string& listing, const std::string& url)
{
    // The headings must stay in column order: each cell runs from its heading's offset in the
    // header to the next heading's offset.
    const std::vector<std::string> headings = {"Found", "New", "Working", "Last Outcome"};
    std::istringstream lines(listing);
    std::string header;
    std::getline(lines, header);
    std::string line;
    while (std::getline(lines, line)) {
        // Spaces on both sides keep a URL from matching a row whose URL only contains it, such as
        // one with a longer path.
        if (line.find(" " + url + " ") == std::string::npos)
            continue;
        std::map<std::string, std::string> cells;
        for (std::size_t i = 0; i < headings.size(); ++i) {
            const std::size_t from = header.find(headings[i]);
            // The last heading has no neighbour, so its cell runs to the end of the row (npos
            // makes substr stop there).
            const std::size_t to =
                i + 1 < headings.size() ? header.find(headings[i + 1]) : std::string::npos;
            // A row shorter than the column's start gives an empty cell instead of letting substr
            // throw. For example, with "Found" at offset 40 and "New" at 47, the cell is the 7
            // characters from offset 40.
            std::string cell = from < line.size() ? line.substr(from, to - from) : "";
            // Cells are space-padded to the column width, so only trailing spaces are cut; text
            // inside a cell keeps its spaces.
            while (!cell.empty() && cell.back() == ' ')
                cell.pop_back();
            cells[headings[i]] = cell;
        }
        return cells;
    }
    // A missing row fails the test but still returns an empty map, so callers' operator[] lookups
    // compare against "" instead of crashing.
    ADD_FAILURE() << url << " is not in\n" << listing;
    return {};
}

// Every entry of the saved list by "TYPE a.b.c.d:port", with its status.
std::map<std::string, ProxyStatus> SavedStatuses(const std::filesystem::path& home)
{
    std::map<std::string, ProxyStatus> statuses;
    // Reloads the saved state from disk, because the CLI runs in its own process and only its
    // saved file shows what it did.
    const auto state = SavedState(home);
    const ProxyList& list = state->doc.Store().Snapshot();
    ProxyServer entry;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        if (list.GetAt(i, entry))
            statuses[entry.type + " 127.0.0.1:" + std::to_string(entry.port)] = entry.status;
    }
    return statuses;
}

// The servers are static and shared by every test in the suite; only the data folder home_ is new
// for each test.
class RefreshTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The PKI is built first because web_ keeps a pointer to it for its https pages.
        pki_ = std::make_unique<TestPki>();
        squid_ = std::make_unique<SquidServer>();
        dante_ = std::make_unique<DanteServer>();
        ftp_ = std::make_unique<FtpServer>();
        // /bare.txt names the squid and the dante as bare lines, /socks5.txt names only the dante,
        // and /about.html is a page with no list on it.
        web_ = std::make_unique<NginxServer>(
            std::vector<WebPage>{
                {"/verify.html", std::string("<b>") + kVerifyString + "</b>"},
                {"/bare.txt", Line(squid_->Port()) + Line(dante_->Port()), 200, false,
                 "text/plain"},
                {"/socks5.txt", Line(dante_->Port()), 200, false, "text/plain"},
                {"/about.html", "<html><body><p>No list today.</p></body></html>"},
            },
            pki_.get());
    }
    // Resets run in the reverse order of creation, so web_ is gone before the PKI it points to.
    static void TearDownTestSuite()
    {
        web_.reset();
        ftp_.reset();
        dante_.reset();
        squid_.reset();
        pki_.reset();
    }

    // A data folder whose check resources are the loopback verify pages.
    void SetUp() override
    {
        AppState state;
        // Eight threads and short timeouts keep the checks of each refresh quick.
        CheckAgainst(state, *web_, *ftp_, kVerifyString,
                     CheckOptions{.connectTimeoutMs = 2000, .checkTimeoutMs = 5000, .threads = 8});
        // Without this settings file the CLI runs would have no check resources, so the test stops
        // here if saving fails.
        ASSERT_TRUE(SaveSettings(home_.Path() / kSettingsFileName, state));
    }

    CliResult Cli(std::vector<std::string> words) { return RunCli(home_.Path(), std::move(words)); }
    // The test authority is passed on every refresh so the checks trust the https verify page.
    CliResult Refresh() { return Cli({"refresh", "--ca-bundle", pki_->CaFile().string()}); }
    void AddSource(const std::string& url, const std::string& remark = {})
    {
        // The --remark flag is always passed, even when empty.
        const CliResult add = Cli({"web", "add", url, "--remark", remark});
        ASSERT_EQ(add.exitCode, 0) << add.err;
    }

    static inline std::unique_ptr<TestPki> pki_;
    static inline std::unique_ptr<SquidServer> squid_;
    static inline std::unique_ptr<DanteServer> dante_;
    static inline std::unique_ptr<FtpServer> ftp_;
    static inline std::unique_ptr<NginxServer> web_;
    TempDir home_;
};

TEST_F(RefreshTest, BareLinesGetTheirTypeAndAMissingPageIsDisabledAfterItsFailures)
{
    const std::string good = web_->HttpUrl("/bare.txt");
    const std::string missing = web_->HttpUrl("/missing.txt");
    AddSource(good);
    AddSource(missing);
    // Two failures in a row disable a source; the second refresh below reaches that count.
    ASSERT_EQ(Cli({"options", "set", "download.disable-after-failures", "2"}).exitCode, 0);

    const CliResult first = Refresh();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Two sources: the missing page fails with 404, and the bare page yields two new entries, both
    // checked and working.
    EXPECT_EQ(first.out, "sources 2 (1 failed, 0 disabled); found 2, new 2; checked 2: 2 working; "
                         "removed 0\n")
        << first.err;

    const std::string squid = "127.0.0.1:" + std::to_string(squid_->Port());
    const std::string dante = "127.0.0.1:" + std::to_string(dante_->Port());
    const auto statuses = SavedStatuses(home_.Path());
    // A squid may be kept as HTTP or as HTTPS; either one working is enough, but it must never be
    // typed as SOCKS.
    const bool squidWorks = (statuses.contains("HTTP " + squid) &&
                             statuses.at("HTTP " + squid) == ProxyStatus::Working) ||
                            (statuses.contains("HTTPS " + squid) &&
                             statuses.at("HTTPS " + squid) == ProxyStatus::Working);
    EXPECT_TRUE(squidWorks) << first.out;
    EXPECT_FALSE(statuses.contains("SOCKS5 " + squid));
    EXPECT_FALSE(statuses.contains("SOCKS4 " + squid));
    // The dante must be typed SOCKS5 only, never HTTP.
    ASSERT_TRUE(statuses.contains("SOCKS5 " + dante)) << first.out;
    EXPECT_EQ(statuses.at("SOCKS5 " + dante), ProxyStatus::Working);
    EXPECT_FALSE(statuses.contains("HTTP " + dante));

    const CliResult listed = Cli({"web", "list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    auto health = HealthOf(listed.out, good);
    EXPECT_EQ(health["Found"], "2") << listed.out;
    EXPECT_EQ(health["Working"], "100%") << listed.out;
    EXPECT_EQ(health["Last Outcome"], "HTTP status 200") << listed.out;
    health = HealthOf(listed.out, missing);
    EXPECT_EQ(health["Last Outcome"], "HTTP status 404") << listed.out;

    // The second failure in a row disables the missing page; the good one stays.
    const CliResult second = Refresh();
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // The good page's two entries are already known, so nothing is new and nothing is checked. The
    // missing page fails a second time and is counted both as failed and as disabled.
    EXPECT_EQ(second.out, "sources 2 (1 failed, 1 disabled); found 2, new 0; checked 0: 0 "
                          "working; removed 0\n");
    const CliResult after = Cli({"web", "list"});
    EXPECT_EQ(HealthOf(after.out, missing)["Last Outcome"], "disabled; HTTP status 404")
        << after.out;
    EXPECT_EQ(HealthOf(after.out, good)["Last Outcome"], "HTTP status 200") << after.out;

    // Disabled, it is no longer fetched, until enabled again.
    const CliResult third = Refresh();
    // A disabled source is not fetched, so it no longer counts as failed.
    EXPECT_EQ(third.out, "sources 2 (0 failed, 1 disabled); found 2, new 0; checked 0: 0 "
                         "working; removed 0\n");
    // Source 2 is the missing page, the second one added.
    ASSERT_EQ(Cli({"web", "enable", "2"}).exitCode, 0);
    // Enabling removes the "disabled; " prefix but keeps the last outcome.
    EXPECT_EQ(HealthOf(Cli({"web", "list"}).out, missing)["Last Outcome"], "HTTP status 404");
    // One more 404 after enabling does not disable it again with a limit of 2, so enabling starts
    // its failure count over.
    EXPECT_EQ(Refresh().out, "sources 2 (1 failed, 0 disabled); found 2, new 0; checked 0: 0 "
                             "working; removed 0\n");
}

TEST_F(RefreshTest, EverySourceFailingIsAFailedRefresh)
{
    // A peer that sends the squid's line slowly, past the download timeout set below.
    HttpPeer trickle(HttpPeer::Answer::Trickle, Line(squid_->Port()));
    ASSERT_EQ(Cli({"options", "set", "download.timeout", "2"}).exitCode, 0);
    const std::string about = web_->HttpUrl("/about.html");
    AddSource(about);
    // A source of the catalogue whose server is down: typed by its marker, failing by its reason.
    const auto catalogue = ParseCatalogue(
        "SOCKS5 http://127.0.0.1:" + std::to_string(PickFreePort()) + "/socks5.txt down list\n");
    ASSERT_EQ(catalogue.size(), 1u);
    AddSource(catalogue[0].url, catalogue[0].remark);

    const CliResult failed = Refresh();
    // The exit code is 1 only because every source failed.
    EXPECT_EQ(failed.exitCode, 1) << failed.out;
    EXPECT_EQ(failed.out, "sources 2 (2 failed, 0 disabled); found 0, new 0; checked 0: 0 "
                          "working; removed 0\n");
    const CliResult listed = Cli({"web", "list"});
    // A page that loads but names no proxy counts as a failed source with Found 0.
    EXPECT_EQ(HealthOf(listed.out, about)["Last Outcome"], "no proxies on the page") << listed.out;
    EXPECT_EQ(HealthOf(listed.out, about)["Found"], "0") << listed.out;
    // "onnect" matches the connect failure whether or not the word is capitalised.
    EXPECT_NE(HealthOf(listed.out, catalogue[0].url)["Last Outcome"].find("onnect"),
              std::string::npos)
        << listed.out;

    // A page that trickles past the download timeout counts with what arrived; a catalogue
    // page types its bare lines by its marker without any detection.
    AddSource(trickle.Url("/slow.txt"));
    // Giving this page the catalogue's remark makes its bare dante line SOCKS5 by the marker
    // alone.
    AddSource(web_->HttpUrl("/socks5.txt"), catalogue[0].remark);
    const CliResult mixed = Refresh();
    EXPECT_EQ(mixed.exitCode, 0) << mixed.err;
    // Four sources: the about page and the down page fail again, and the trickle and socks5 pages
    // each give one new entry, which makes 2.
    EXPECT_EQ(mixed.out, "sources 4 (2 failed, 0 disabled); found 2, new 2; checked 2: 2 working; "
                         "removed 0\n")
        << mixed.err;
    const auto statuses = SavedStatuses(home_.Path());
    const std::string dante = "SOCKS5 127.0.0.1:" + std::to_string(dante_->Port());
    ASSERT_TRUE(statuses.contains(dante));
    EXPECT_EQ(statuses.at(dante), ProxyStatus::Working);
    // The line that arrived before the timeout is still counted.
    EXPECT_EQ(HealthOf(Cli({"web", "list"}).out, trickle.Url("/slow.txt"))["Found"], "1");
}

// A page of entries without end and a gzip bomb beside a good source, under an address-space
// limit such as a small server's unit sets: every refresh keeps the good source's entries,
// records why the others failed, and their failures in a row disable them.
TEST_F(RefreshTest, HostileSourcesFailForTheirReasonUnderAMemoryLimitAndAreDisabled)
{
    // Loopback addresses on a port nothing listens on: the check's connects are refused.
    LoopbackPeer endless(EndlessEntryPage(0x7F020000, RefusedLoopbackPort()));
    // The gzip body expands the squid's line to 3<<26 bytes (192 MiB), three times the 64 MiB page
    // cap.
    LoopbackPeer bomb(EncodedPage(
        "gzip", CompressedRepeat("gzip", Line(squid_->Port()), std::uint64_t{3} << 26)));
    const std::string good = web_->HttpUrl("/bare.txt");
    // Both hostile peers are fetched at the same path; only their ports differ.
    const auto url = [](const LoopbackPeer& peer) {
        return "http://127.0.0.1:" + std::to_string(peer.Port()) + "/list.txt";
    };
    AddSource(good);
    AddSource(url(endless));
    AddSource(url(bomb));
    // With a cap of 1000 entries, the endless page fails with "more than 1000 entries".
    ASSERT_EQ(Cli({"options", "set", "download.max-entries-per-page", "1000"}).exitCode, 0);
    ASSERT_EQ(Cli({"options", "set", "download.timeout", "20"}).exitCode, 0);

    const std::string squid = "127.0.0.1:" + std::to_string(squid_->Port());
    const std::string dante = "SOCKS5 127.0.0.1:" + std::to_string(dante_->Port());
    for (int run = 1; run <= 3; ++run) {
        // prlimit caps the CLI's address space at 3<<29 bytes (1.5 GiB), so a page held whole in
        // memory would end the process. Each run gets 150 s.
        const ProgramResult refresh = RunProgram(
            {"prlimit", "--as=" + std::to_string(std::uint64_t{3} << 29), "--", TESSIVAL_CLI,
             "--home", home_.Path().string(), "refresh", "--ca-bundle", pki_->CaFile().string()},
            std::chrono::seconds(150));
        ASSERT_EQ(refresh.exitCode, 0) << "refresh " << run << ": " << refresh.err;
        const auto statuses = SavedStatuses(home_.Path());
        EXPECT_TRUE(statuses.contains(dante)) << "refresh " << run;
        EXPECT_TRUE(statuses.contains("HTTP " + squid) || statuses.contains("HTTPS " + squid))
            << "refresh " << run;
        const CliResult listed = Cli({"web", "list"});
        // Only the third run is expected to disable the two hostile sources.
        const std::string disabled = run == 3 ? "disabled; " : "";
        EXPECT_EQ(HealthOf(listed.out, url(endless))["Last Outcome"],
                  disabled + "more than 1000 entries")
            << listed.out;
        EXPECT_EQ(HealthOf(listed.out, url(bomb))["Last Outcome"], disabled + "page over 64 MiB")
            << listed.out;
        EXPECT_EQ(HealthOf(listed.out, good)["Last Outcome"], "HTTP status 200") << listed.out;
    }
    // Disabled, neither is fetched again.
    const std::size_t asked = endless.Accepted() + bomb.Accepted();
    const CliResult fourth = Refresh();
    EXPECT_EQ(fourth.exitCode, 0) << fourth.err;
    EXPECT_NE(fourth.out.find("(0 failed, 2 disabled)"), std::string::npos) << fourth.out;
    EXPECT_EQ(endless.Accepted() + bomb.Accepted(), asked);
}

TEST_F(RefreshTest, CheckDueLeavesFreshEntriesAlone)
{
    // The "@SOCKS5" remark types the page's bare line.
    AddSource(web_->HttpUrl("/socks5.txt"), "@SOCKS5");
    ASSERT_EQ(Refresh().exitCode, 0);
    // Just checked and working: not due for hours.
    const CliResult due = Cli({"check", "--due"});
    EXPECT_EQ(due.exitCode, 0) << due.err;
    // An entry checked and working moments ago is not due, so nothing is checked.
    EXPECT_EQ(due.out, "no proxy servers to check\n");
    // A new entry is due at once, the checked one still is not.
    const TempDir files;
    const auto added =
        files.Write("new.txt", "127.0.0.1:" + std::to_string(squid_->Port()) + "@HTTP");
    ASSERT_EQ(Cli({"import", added.string()}).exitCode, 0);
    const CliResult next = Cli({"check", "--due", "--ca-bundle", pki_->CaFile().string()});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    // Only the new import is checked; the entry checked earlier is still not due.
    EXPECT_NE(next.out.find("checked 1, working 1, failed 0"), std::string::npos) << next.out;
}

} // namespace
} // namespace tessival::test::net
