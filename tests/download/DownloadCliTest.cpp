#include "download/HostilePages.h"
#include "download/HttpPeer.h"
#include "support/CliRunner.h"
#include "support/ProxyText.h"
#include "support/TempDir.h"
#include "support/net/NginxServer.h"
#include "support/net/TestPki.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace tessival {
namespace {

using test::RunCli;
using test::net::NginxServer;
using test::net::TestPki;

TEST(DownloadCliTest, DownloadAddsExactlyTheEntriesThePagesHold)
{
    const TestPki pki;
    const NginxServer nginx(
        {
            {"/table.html", "<table><tr><td>10.1.1.1:8080</td></tr><tr><td>10.1.1.2:3128</td>"
                            "</tr></table>"},
            {"/list.txt", "10.2.2.1:80\n10.2.2.2:8000@SOCKS5\n", 200, false, "text/plain"},
            {"/list.asp", "10.4.4.1:8080@FTP", 200, true},
            {"/secure.html", "<td>10.5.5.1:8888@SOCKS4</td><td>10.5.5.2:443@HTTPS</td>"},
            {"/gone.html", "10.6.6.1:9090", 404},
        },
        &pki);
    const test::TempDir home;
    const std::vector<std::pair<std::string, std::string>> resources = {
        {"table", nginx.HttpUrl("/table.html")}, {"text", nginx.HttpUrl("/list.txt")},
        {"asp", nginx.HttpUrl("/list.asp")},     {"secure", nginx.HttpsUrl("/secure.html")},
        {"gone", nginx.HttpUrl("/gone.html")},
    };
    for (const auto& [name, url] : resources)
        ASSERT_EQ(RunCli(home.Path(), {"web", "add", url, "--name", name}).exitCode, 0);

    const auto download = RunCli(home.Path(), {"download", "--ca-bundle", pki.CaFile().string()});

    // The page answered 404 fails with its status and adds nothing; the others still count.
    ASSERT_EQ(download.exitCode, 0) << download.err;
    EXPECT_NE(download.out.find("pages: 5 tried, 4 succeeded, 1 failed; 7 proxy server(s) added"),
              std::string::npos)
        << download.out;
    EXPECT_EQ(download.err,
              "tessival-cli: warning: 1 page failed; the first: Web: gone: HTTP status 404\n");
    EXPECT_EQ(test::EntrySet(test::SavedState(home.Path())->doc.Store().Snapshot()),
              (std::set<std::string>{"HTTP 10.1.1.1:8080", "HTTP 10.1.1.2:3128", "HTTP 10.2.2.1:80",
                                     "SOCKS5 10.2.2.2:8000", "FTP 10.4.4.1:8080",
                                     "SOCKS4 10.5.5.1:8888", "HTTPS 10.5.5.2:443"}));

    // Without the test's authority the https page fails and the rest adds nothing new.
    const auto untrusted = RunCli(home.Path(), {"--verbose", "download"});
    EXPECT_NE(untrusted.err.find("Download Web: secure Failed\n"), std::string::npos);
    EXPECT_NE(untrusted.err.find("Download Web: gone Failed\nWeb: gone: HTTP status 404\n"),
              std::string::npos)
        << untrusted.err;
    EXPECT_NE(untrusted.out.find("pages: 5 tried, 3 succeeded, 2 failed; 0 proxy server(s) added"),
              std::string::npos)
        << untrusted.out;
}

// Ctrl-C during a page that would stream entries for minutes stops the download; the page
// that was done and the entries the endless one named so far are saved.
TEST(DownloadCliTest, CtrlCEndsADownloadOfAnEndlessPageAndKeepsTheOtherPages)
{
    const test::HttpPeer good(test::HttpPeer::Answer::Page, "10.3.3.1:80\n10.3.3.2:81\n");
    auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    const test::LoopbackPeer endless(test::EndlessEntryPage(0x0B000000, 8080, sent));
    const test::TempDir home;
    for (const std::string& url :
         {good.Url("/list.txt"), "http://127.0.0.1:" + std::to_string(endless.Port()) + "/"})
        ASSERT_EQ(RunCli(home.Path(), {"web", "add", url}).exitCode, 0);
    // Neither the page's time nor its entries would end it before the run is killed.
    ASSERT_EQ(RunCli(home.Path(), {"options", "set", "download.timeout", "300"}).exitCode, 0);
    ASSERT_EQ(RunCli(home.Path(), {"options", "set", "download.max-entries-per-page", "100000000"})
                  .exitCode,
              0);

    const auto stopped = test::RunCliInterruptedWhen(home.Path(), {"download"}, [&] {
        return !good.Requests().empty() && sent->load() > (4u << 20);
    });

    EXPECT_FALSE(stopped.timedOut);
    EXPECT_EQ(stopped.exitCode, 130) << stopped.err;
    const auto saved = test::SavedState(home.Path());
    const auto entries = test::EntrySet(saved->doc.Store().Snapshot());
    EXPECT_TRUE(entries.contains("HTTP 10.3.3.1:80") && entries.contains("HTTP 10.3.3.2:81"));
    EXPECT_GT(entries.size(), 2u); // the endless page's first entries
}

// Under an address-space limit a page allowed millions of entries runs out of memory: it
// fails for that reason and lets go of what it held, the other page and the list are saved.
TEST(DownloadCliTest, APageThatRunsOutOfMemoryFailsAloneAndTheRestIsSaved)
{
    const test::HttpPeer good(test::HttpPeer::Answer::Page, "10.3.3.1:80\n10.3.3.2:81\n");
    const test::LoopbackPeer endless(test::EndlessEntryPage(0x7F020000, 8080));
    const test::TempDir home;
    for (const std::string& url :
         {good.Url("/list.txt"), "http://127.0.0.1:" + std::to_string(endless.Port()) + "/"})
        ASSERT_EQ(RunCli(home.Path(), {"web", "add", url}).exitCode, 0);
    ASSERT_EQ(RunCli(home.Path(), {"options", "set", "download.timeout", "300"}).exitCode, 0);
    ASSERT_EQ(RunCli(home.Path(), {"options", "set", "download.max-entries-per-page", "100000000"})
                  .exitCode,
              0);

    const auto download = test::RunProgram({"prlimit", "--as=500000000", "--", TESSIVAL_CLI,
                                            "--home", home.Path().string(), "download"},
                                           std::chrono::seconds(240));

    ASSERT_EQ(download.exitCode, 0) << download.err;
    EXPECT_NE(download.out.find("2 tried, 1 succeeded, 1 failed"), std::string::npos)
        << download.out;
    EXPECT_NE(download.err.find("out of memory"), std::string::npos) << download.err;
    const auto entries = test::EntrySet(test::SavedState(home.Path())->doc.Store().Snapshot());
    EXPECT_TRUE(entries.contains("HTTP 10.3.3.1:80") && entries.contains("HTTP 10.3.3.2:81"));
    const auto listed = RunCli(home.Path(), {"web", "list"});
    EXPECT_NE(listed.out.find("out of memory"), std::string::npos) << listed.out;
}

TEST(DownloadCliTest, ADownloadOfOnlyErrorPagesFailsWithTheStatus)
{
    const NginxServer nginx(
        {{"/gone.html", "10.6.6.1:9090", 404}, {"/broken.html", "10.6.6.2:9090", 500}});
    for (const char* path : {"/gone.html", "/broken.html"}) {
        const test::TempDir home;
        ASSERT_EQ(RunCli(home.Path(), {"web", "add", nginx.HttpUrl(path), "--name", "x"}).exitCode,
                  0);
        const auto download = RunCli(home.Path(), {"download"});
        EXPECT_EQ(download.exitCode, 1) << path;
        EXPECT_NE(download.out.find("pages: 1 tried, 0 succeeded, 1 failed; 0 proxy server(s)"),
                  std::string::npos)
            << download.out;
        EXPECT_EQ(download.err, std::string("tessival-cli: every page failed; the first: Web: x: "
                                            "HTTP status ") +
                                    (path[1] == 'g' ? "404" : "500") + "\n");
        EXPECT_EQ(test::SavedState(home.Path())->doc.Store().Count(), 0u);
    }
}

TEST(DownloadCliTest, WebCommandsAndDownloadRefuseWithTheirMessages)
{
    const test::TempDir home;
    ASSERT_EQ(RunCli(home.Path(), {"web", "add", "http://a.example/list", "--name", "A"}).exitCode,
              0);
    ASSERT_EQ(RunCli(home.Path(), {"web", "add", "http://b.example/list"}).exitCode, 0);
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"web", "add", "  \t "}, "Web URL couln't be empty!"},
        {{"web", "add", " http://a.example/list "},
         "Add Web Resource Error!\nPlease Check if the Web URL has existed!"},
        {{"web", "add", "http://c.example/" + std::string(484, 'p')},
         "Please enter no more than 500 characters."},
        {{"web", "add", "http://c.example/", "--name", std::string(51, 'n')},
         "Please enter no more than 50 characters."},
        {{"web", "edit", "2", "--url", "http://a.example/list"},
         "Edit Web Resource Error!\nPlease Check if the Web URL has existed!"},
        {{"web", "edit", "2", "--url", ""}, "Web URL couln't be empty!"},
        {{"web", "delete", "3"}, "Delete Web Resource Error!"},
        {{"download", "--ca-bundle", (home / "missing.pem").string()},
         (home / "missing.pem").string() + ": no such file"},
    };
    for (const Case& c : cases) {
        const auto result = RunCli(home.Path(), c.words);
        EXPECT_EQ(result.exitCode, 1) << c.message;
        EXPECT_EQ(result.err, "tessival-cli: " + c.message + "\n");
    }
    // Letter case makes a different URL; an edit may keep its own URL.
    EXPECT_EQ(RunCli(home.Path(), {"web", "add", "http://A.example/list"}).exitCode, 0);
    EXPECT_EQ(RunCli(home.Path(),
                     {"web", "edit", "1", "--url", "http://a.example/list", "--remark", "kept"})
                  .exitCode,
              0);
    EXPECT_EQ(RunCli(home.Path(), {"web", "delete", "2", "3"}).exitCode, 0);
    const auto listed = RunCli(home.Path(), {"web", "list"});
    EXPECT_EQ(listed.out, "#  Web Page  Web URL                Remark\n"
                          "1  A         http://a.example/list  kept\n"
                          "1 web resource(s)\n");
}

} // namespace
} // namespace tessival
