#include "harvest/DownloadRun.h"

#include "core/Ipv4.h"
#include "core/TessivalDoc.h"
#include "core/WebResourceList.h"
#include "download/HostilePages.h"
#include "download/HttpPeer.h"
#include "harvest/PageFetch.h"
#include "support/ProxyText.h"
#include "support/RecordingMonitor.h"
#include "support/net/NginxServer.h"
#include "support/net/SquidServer.h"
#include "support/net/TestPki.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <thread>

namespace tessival {
namespace {

using test::EntrySet;
using test::HttpPeer;
using test::RecordingMonitor;
using test::net::NginxServer;
using test::net::SquidServer;
using test::net::TestPki;
using test::net::WebPage;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class DownloadRunTest : public ::testing::Test {
protected:
    DownloadRunTest()
    {
        options_.connectTimeoutMs = 3000;
        options_.downloadTimeoutMs = 10000;
        options_.threads = 10;
        options_.defaultProxyType = "SOCKS5";
    }
    void AddResource(const std::string& name, const std::string& url)
    {
        ASSERT_EQ(resources_.Add({name, url, ""}), std::nullopt);
    }
    DownloadTally Run(const std::string& caBundle = {})
    {
        resources_.SetDownloadOptions(options_);
        return RunDownload(resources_, doc_, monitor_, caBundle, nullptr, {}, maxEntries_);
    }

    DownloadOptions options_;
    std::uint32_t maxEntries_ = kDefaultMaxEntriesPerPage;
    WebResourceList resources_;
    CTessivalDoc doc_;
    RecordingMonitor monitor_;
};

// The shapes proxy-list sites publish, each as one web resource.
std::vector<WebPage> ProxyListPages()
{
    return {
        {"/table.html", "<html><body><p>Updated 12:30, 1.5.2024</p><table>\n"
                        "<tr><th>IP:Port</th><th>Type</th></tr>\n"
                        "<tr><td>10.1.1.1:8080</td><td>HTTP</td></tr>\n"
                        "<tr><td class=\"ip\">10.1.1.2:3128</td><td>anonymous</td></tr>\n"
                        "</table></body></html>"},
        {"/list.txt", "10.2.2.1:80\r\n10.2.2.2:8000\r\n", 200, false, "text/plain"},
        {"/typed.html", "10.3.3.1:1080@SOCKS5<br>10.3.3.2:1080@socks4<br>10.3.3.3:443@HTTPS<br>"
                        "10.3.3.4:21@FTP<br>10.3.3.5:81@XYZ"},
        {"/Proxy/List.ASP", "<td>10.4.4.1:8080</td>", 200, true},
        {"/gone.html", "<h1>Not found</h1> but still 10.6.6.1:9090", 404},
        {"/secure.txt", "10.5.5.1:8888@SOCKS4", 200, false, "text/plain"},
        {"/empty.html", "<p>No proxies today</p>"},
    };
}

TEST_F(DownloadRunTest, AddsTheEntriesOfEveryPageShape)
{
    const TestPki pki;
    const NginxServer nginx(ProxyListPages(), &pki);
    const std::string closedUrl = "http://127.0.0.1:1/nothing-listens";
    AddResource("table", nginx.HttpUrl("/table.html"));
    AddResource("text", nginx.HttpUrl("/list.txt"));
    AddResource("typed", nginx.HttpUrl("/typed.html"));
    AddResource("asp", nginx.HttpUrl("/Proxy/List.ASP?Page=2"));
    AddResource("gone", nginx.HttpUrl("/gone.html"));
    AddResource("secure", nginx.HttpsUrl("/secure.txt"));
    AddResource("empty", nginx.HttpUrl("/empty.html"));
    AddResource("closed", closedUrl);
    options_.threads = 3;

    const DownloadTally tally = Run(pki.CaFile().string());

    // The table's type column types its row; the page answered 404 adds nothing.
    EXPECT_EQ(EntrySet(doc_.Store().Snapshot()),
              (std::set<std::string>{"HTTP 10.1.1.1:8080", "SOCKS5 10.1.1.2:3128",
                                     "SOCKS5 10.2.2.1:80", "SOCKS5 10.2.2.2:8000",
                                     "SOCKS5 10.3.3.1:1080", "SOCKS4 10.3.3.2:1080",
                                     "HTTPS 10.3.3.3:443", "FTP 10.3.3.4:21", "SOCKS5 10.3.3.5:81",
                                     "SOCKS5 10.4.4.1:8080", "SOCKS4 10.5.5.1:8888"}));
    EXPECT_TRUE(tally.started);
    EXPECT_EQ(tally.tried, 8u);
    EXPECT_EQ(tally.succeeded, 6u);
    EXPECT_EQ(tally.failed, 2u);
    EXPECT_EQ(tally.added, 11u);

    EXPECT_EQ(monitor_.title, "Downloading Proxy Servers");
    EXPECT_EQ(monitor_.threadCount, 3);
    EXPECT_EQ(monitor_.rangeHigh, 24u);
    EXPECT_FALSE(monitor_.showModalTimedOut);
    EXPECT_EQ(monitor_.completed, 24u);
    EXPECT_EQ(monitor_.succeeded, 18u);
    EXPECT_EQ(monitor_.failed, 6u);

    const auto info = monitor_.InfoLines();
    for (const char* line :
         {"Starting to download Web: table", "Download Web: table Success",
          "Starting to parse Web: table", "Parse Web: table completed and find 2 proxy server(s)",
          "Parse Web: typed completed and find 5 proxy server(s)",
          "Parse Web: empty completed and find 0 proxy server(s)", "Download Web: closed Failed",
          "Download Web: gone Failed", "Web: gone: HTTP status 404"})
        EXPECT_THAT(info, Contains(std::string(line)));
    EXPECT_THAT(info, Not(Contains(HasSubstr("Parse Web: closed"))));
    EXPECT_THAT(info, Not(Contains(HasSubstr("Parse Web: gone"))));
    EXPECT_THAT(info, Not(Contains(std::string("Download Web: gone Success"))));
    std::size_t threadLines = 0;
    for (const auto& [index, line] : monitor_.ThreadLines()) {
        ++threadLines;
        EXPECT_THAT(line, StartsWith("Web: "));
    }
    EXPECT_EQ(threadLines, 8u);
}

TEST_F(DownloadRunTest, HttpsPageFromAnUntrustedServerFails)
{
    const TestPki pki;
    const NginxServer nginx({{"/secure.txt", "10.5.5.1:8888", 200, false, "text/plain"}}, &pki);
    AddResource("secure", nginx.HttpsUrl("/secure.txt"));

    const DownloadTally tally = Run(); // the system's authorities do not know the test's

    EXPECT_EQ(tally.failed, 1u);
    EXPECT_EQ(doc_.Store().Count(), 0u);
    EXPECT_THAT(monitor_.InfoLines(), Contains(std::string("Download Web: secure Failed")));
    EXPECT_THAT(monitor_.InfoLines(),
                Contains(AllOf(StartsWith("Web: secure: "), HasSubstr("certificate"))));
}

TEST_F(DownloadRunTest, ProxyOptionSendsEveryPageThroughTheProxy)
{
    const TestPki pki;
    const SquidServer squid;
    const HttpPeer origin(HttpPeer::Answer::Page, "10.7.7.1:3128");
    const NginxServer nginx({{"/secure.txt", "10.7.7.2:8888", 200, false, "text/plain"}}, &pki);
    AddResource("plain", origin.Url("/via.txt"));
    AddResource("secure", nginx.HttpsUrl("/secure.txt"));
    options_.useProxy = 1;
    options_.proxyAddress = *ParseIpv4("127.0.0.1");
    options_.proxyPort = squid.Port();

    const DownloadTally tally = Run(pki.CaFile().string());

    EXPECT_EQ(tally.succeeded, 2u) << squid.Log();
    EXPECT_EQ(EntrySet(doc_.Store().Snapshot()),
              (std::set<std::string>{"SOCKS5 10.7.7.1:3128", "SOCKS5 10.7.7.2:8888"}));
    const auto requests = origin.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_THAT(requests[0], HasSubstr("squid")); // its Via header
}

// What goes on the wire: the verb, the path as written, the headers of a form post.
TEST(FetchPageTest, RequestsCarryThePathAsWrittenAndPostForAspPages)
{
    struct Case {
        std::string path;
        std::string requestLine;
        bool form;
    };
    const std::vector<Case> cases = {
        {"/Proxy/List.ASP?Page=2", "POST /Proxy/List.ASP?Page=2 HTTP/1.1", true},
        {"/free/default.aspx", "POST /free/default.aspx HTTP/1.1", true},
        {"/Free/Proxy.HTML?Sort=Port", "GET /Free/Proxy.HTML?Sort=Port HTTP/1.1", false},
        {"", "GET / HTTP/1.1", false},
    };
    DownloadOptions options;
    DownloadInternet internet;
    ASSERT_TRUE(OpenDownloadInternet(internet, options));
    for (const Case& c : cases) {
        const HttpPeer peer(HttpPeer::Answer::Page, "1.2.3.4:80");
        std::string text;
        ASSERT_TRUE(FetchPage(internet, peer.Url(c.path), text)) << c.path;
        EXPECT_EQ(text, "1.2.3.4:80");
        const auto requests = peer.Requests();
        ASSERT_EQ(requests.size(), 1u);
        const std::string& request = requests[0];
        EXPECT_THAT(request, StartsWith(c.requestLine + "\r\n"));
        EXPECT_THAT(request, HasSubstr("\r\nUser-Agent: Tessival\r\n"));
        EXPECT_THAT(request, Not(HasSubstr("Cookie")));
        EXPECT_THAT(request, Not(HasSubstr("Via")));
        if (c.form) {
            EXPECT_THAT(request,
                        HasSubstr("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
            EXPECT_THAT(request, HasSubstr("\r\nContent-Length: 0\r\n"));
        } else {
            EXPECT_THAT(request, Not(HasSubstr("Content-Type")));
        }
    }
    CloseDownloadInternet(internet);
    std::string text;
    EXPECT_FALSE(FetchPage(internet, "http://127.0.0.1:1/", text));
}

TEST(FetchPageTest, StalledAndEndlessPagesFail)
{
    DownloadOptions options;
    options.downloadTimeoutMs = 1000;
    DownloadInternet internet;
    ASSERT_TRUE(OpenDownloadInternet(internet, options));
    std::string text;
    {
        const HttpPeer silent(HttpPeer::Answer::Silent);
        EXPECT_FALSE(FetchPage(internet, silent.Url("/list.txt"), text));
    }
    {
        const HttpPeer endless(HttpPeer::Answer::Endless);
        std::string why;
        EXPECT_FALSE(FetchPage(internet, endless.Url("/list.txt"), text, &why));
        EXPECT_EQ(why, "the page is larger than 64 MiB");
        EXPECT_TRUE(text.empty());
        // The page never held more than the limit; growing it briefly holds the old and the
        // new copy.
        rusage usage{};
        ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
        EXPECT_LT(static_cast<std::size_t>(usage.ru_maxrss) * 1024,
                  2 * kMaxPageBytes + (16u << 20));
    }
}

// The login written in a web resource's URL goes to its server, never into the host name.
TEST_F(DownloadRunTest, ALoginInTheUrlIsSentToTheServer)
{
    const HttpPeer page(HttpPeer::Answer::Page, "10.9.9.1:3128");
    const std::string url = page.Url("/list.txt");
    AddResource("login", "http://ann:s3cret@" + url.substr(std::string("http://").size()));

    const DownloadTally tally = Run();

    EXPECT_EQ(tally.succeeded, 1u);
    EXPECT_EQ(EntrySet(doc_.Store().Snapshot()), (std::set<std::string>{"SOCKS5 10.9.9.1:3128"}));
    ASSERT_EQ(page.Requests().size(), 1u);
    EXPECT_THAT(page.Requests()[0], HasSubstr("Authorization: Basic YW5uOnMzY3JldA==\r\n"));
}

TEST(SplitUrlTest, Parts)
{
    struct Case {
        std::string url;
        bool ok;
        bool secure;
        std::string host;
        std::uint16_t port;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"http://proxies.example/list.php?page=2", true, false, "proxies.example", 80,
         "/list.php?page=2"},
        {"proxies.example:8080", true, false, "proxies.example", 8080, ""},
        {"  https://proxies.example/List.ASP", true, true, "proxies.example", 443, "/List.ASP"},
        {"HTTPS://proxies.example:8443/a", true, true, "proxies.example", 8443, "/a"},
        {"ftp://proxies.example/a", true, false, "proxies.example", 21, "/a"},
        {"proxies.example:65616/a", true, false, "proxies.example", 80, "/a"}, // 16-bit wrap
        {"proxies.example:abc", false, false, "proxies.example", 0, ""},
        {"proxies.example:0/", false, false, "proxies.example", 0, "/"},
        {"   ", false, false, "", 80, ""},
        {"ftp://guest:guest@ftp.example/", true, false, "ftp.example", 21, "/"},
        {"http://a:b:c@d@proxies.example:81/x@y", true, false, "proxies.example", 81, "/x@y"},
    };
    for (const Case& c : cases) {
        UrlParts parts;
        EXPECT_EQ(SplitUrl(c.url, parts), c.ok) << c.url;
        EXPECT_EQ(parts.secure, c.secure) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
    }
    // The login before the host: a password keeps its ":" and "@".
    const struct {
        const char* url;
        const char* user;
        const char* password;
        bool ftp;
    } logins[] = {
        {"ftp://guest:guest@ftp.example/", "guest", "guest", true},
        {"http://a:b:c@d@proxies.example:81/x@y", "a", "b:c@d", false},
        {"FTP://anonymous@ftp.example:2121", "anonymous", "", true},
        {"http://proxies.example/x@y", "", "", false},
    };
    for (const auto& l : logins) {
        UrlParts parts;
        SplitUrl(l.url, parts);
        EXPECT_EQ(parts.user, l.user) << l.url;
        EXPECT_EQ(parts.password, l.password) << l.url;
        EXPECT_EQ(parts.ftp, l.ftp) << l.url;
    }
}

TEST_F(DownloadRunTest, StopEndsAPageThatTricklesAndKeepsWhatItFound)
{
    const HttpPeer trickle(HttpPeer::Answer::Trickle, "10.8.8.1:80 10.8.8.2:80 ");
    const HttpPeer second(HttpPeer::Answer::Page, "10.8.8.3:80");
    AddResource("first", trickle.Url("/a"));
    AddResource("second", second.Url("/b"));
    options_.threads = 1;
    options_.downloadTimeoutMs = 60000; // only Stop can end the first page in time
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        monitor_.stop = true;
    });

    const auto began = std::chrono::steady_clock::now();
    const DownloadTally tally = Run();
    stopper.join();

    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    EXPECT_TRUE(tally.stopped);
    EXPECT_EQ(tally.tried, 0u); // the page in flight was abandoned, not judged
    EXPECT_EQ(EntrySet(doc_.Store().Snapshot()),
              (std::set<std::string>{"SOCKS5 10.8.8.1:80", "SOCKS5 10.8.8.2:80"}));
    EXPECT_TRUE(second.Requests().empty());
}

// The download timeout bounds the whole page; what arrived before it ran out is a page.
TEST_F(DownloadRunTest, APageCutShortByTheTimeoutKeepsWhatArrived)
{
    const HttpPeer trickle(HttpPeer::Answer::Trickle, "10.8.8.1:80 10.8.8.2:80 ");
    AddResource("slow", trickle.Url("/a"));
    options_.downloadTimeoutMs = 1000; // the page trickles far longer than this

    const auto began = std::chrono::steady_clock::now();
    const DownloadTally tally = Run();

    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
    EXPECT_EQ(tally.succeeded, 1u);
    EXPECT_EQ(tally.added, 2u);
    EXPECT_EQ(EntrySet(doc_.Store().Snapshot()),
              (std::set<std::string>{"SOCKS5 10.8.8.1:80", "SOCKS5 10.8.8.2:80"}));
    EXPECT_THAT(monitor_.InfoLines(),
                Contains(std::string("Parse Web: slow completed and find 2 proxy server(s)")));
    EXPECT_THAT(monitor_.InfoLines(),
                Contains(AllOf(StartsWith("Web: slow: "), HasSubstr("what arrived was read"))));
}

// Answers every request with a redirect to `location`.
test::LoopbackPeer::Script RedirectTo(std::string location)
{
    return [location](test::PeerConnection& c) {
        c.ReadUntil("\r\n\r\n");
        c.Send("HTTP/1.1 302 Found\r\nLocation: " + location +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    };
}

// A page of distinct entries that never ends (until 300,000 of them).
void EndlessEntries(test::PeerConnection& c)
{
    c.ReadUntil("\r\n\r\n");
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"))
        return;
    std::string block;
    for (std::uint32_t n = 0; n < 300000; ++n) {
        block += FormatIpv4(0x0B000000 + n) + ":8080\n";
        if (block.size() > 60000) {
            if (!c.Send(block))
                return;
            block.clear();
        }
    }
    c.Send(block);
}

TEST_F(DownloadRunTest, HostilePagesFailWithTheirReasonAndGoodOnesAreKept)
{
    const HttpPeer good(HttpPeer::Answer::Page, "10.9.9.1:80 10.9.9.2:80");
    test::LoopbackPeer endless(EndlessEntries);
    test::LoopbackPeer loop(RedirectTo("/again"));
    test::LoopbackPeer toFile(RedirectTo("file:///etc/passwd"));
    test::LoopbackPeer toNowhere(
        RedirectTo("http://127.0.0.1:" + std::to_string(test::RefusedLoopbackPort()) + "/"));
    const auto url = [](const test::LoopbackPeer& peer) {
        return "http://127.0.0.1:" + std::to_string(peer.Port()) + "/list.txt";
    };
    AddResource("good", good.Url("/list.txt"));
    AddResource("endless", url(endless));
    AddResource("loop", url(loop));
    AddResource("file", url(toFile));
    AddResource("nowhere", url(toNowhere));

    const DownloadTally tally = Run();

    ASSERT_TRUE(tally.started);
    EXPECT_EQ(tally.succeeded, 1u);
    EXPECT_EQ(tally.failed, 4u);
    const std::vector<std::string> outcomes = {tally.pages[1].outcome, tally.pages[2].outcome,
                                               tally.pages[3].outcome, tally.pages[4].outcome};
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{"more than 200000 entries", "redirect loop",
                                        "redirect to a file: URL refused", "could not connect"}));
    const auto entries = EntrySet(doc_.Store().Snapshot());
    EXPECT_TRUE(entries.contains("SOCKS5 10.9.9.1:80") && entries.contains("SOCKS5 10.9.9.2:80"));
    // What the endless page named up to its cap stays; nothing past it came in.
    EXPECT_LE(doc_.Store().Count(), 2u + 200000u);
}

// Compressed pages count their decoded bytes against the page cap, whatever they weigh on
// the wire; a small compressed page reads as its plain text would.
TEST_F(DownloadRunTest, CompressedPagesAreDecodedAndCountedAsDecoded)
{
    const std::string line = "10.7.7.1:3128\n";
    const std::uint64_t bomb = 3 * kMaxPageBytes;
    struct Case {
        std::string name;
        std::string encoding;
        std::string body;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"gzip", "gzip", test::CompressedRepeat("gzip", "10.7.7.2:80\n10.7.7.3:81\n", 1000),
         "HTTP status 200"},
        {"deflate", "deflate", test::CompressedRepeat("deflate", "10.7.7.4:80\n", 500),
         "HTTP status 200"},
        {"gzip bomb", "gzip", test::CompressedRepeat("gzip", line, bomb), "page over 64 MiB"},
        {"deflate bomb", "deflate", test::CompressedRepeat("deflate", line, bomb),
         "page over 64 MiB"},
    };
    std::vector<std::unique_ptr<test::LoopbackPeer>> peers;
    for (const Case& c : cases) {
        ASSERT_LT(c.body.size(), kMaxPageBytes / 64) << c.name; // small on the wire
        peers.push_back(
            std::make_unique<test::LoopbackPeer>(test::EncodedPage(c.encoding, c.body)));
        AddResource(c.name, "http://127.0.0.1:" + std::to_string(peers.back()->Port()) + "/");
    }

    const DownloadTally tally = Run();

    ASSERT_TRUE(tally.started);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(tally.pages[i].outcome, cases[i].outcome) << cases[i].name;
    EXPECT_EQ(EntrySet(doc_.Store().Snapshot()),
              (std::set<std::string>{"SOCKS5 10.7.7.1:3128", "SOCKS5 10.7.7.2:80",
                                     "SOCKS5 10.7.7.3:81", "SOCKS5 10.7.7.4:80"}));
}

// The cap counts distinct entries as they stream: a page naming the same few again and again
// stays under it, one naming more distinct ones fails and keeps those before the cut.
TEST_F(DownloadRunTest, TheEntriesCapCountsDistinctEntries)
{
    std::string repeated;
    for (int i = 0; i < 200; ++i)
        repeated += "10.8.0." + std::to_string(1 + i % 5) + ":80\n";
    const HttpPeer same(HttpPeer::Answer::Page, repeated);
    test::LoopbackPeer endless(test::EndlessEntryPage(0x0A090000, 8080));
    AddResource("same", same.Url("/a"));
    AddResource("endless", "http://127.0.0.1:" + std::to_string(endless.Port()) + "/");
    maxEntries_ = 5;

    const DownloadTally tally = Run();

    ASSERT_TRUE(tally.started);
    EXPECT_EQ(tally.pages[0].outcome, "HTTP status 200");
    EXPECT_EQ(tally.pages[0].found.size(), 5u);
    EXPECT_EQ(tally.pages[1].outcome, "more than 5 entries");
    EXPECT_FALSE(tally.pages[1].answered);
    EXPECT_EQ(tally.pages[1].found.size(), 5u);
    EXPECT_EQ(doc_.Store().Count(), 10u);
    EXPECT_EQ(tally.succeeded, 1u);
    EXPECT_EQ(tally.failed, 1u);
}

TEST_F(DownloadRunTest, NoRowsStartNothing)
{
    const DownloadTally tally = Run();
    EXPECT_FALSE(tally.started);
    EXPECT_EQ(monitor_.showModalCalls, 0);
}

} // namespace
} // namespace tessival
