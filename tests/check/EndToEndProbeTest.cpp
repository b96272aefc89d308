// The end-to-end check against scripted peers on loopback: every peer that would not carry the
// user's traffic fails, each with its reason, and the working ones pass by one rule.
#include "check/EndToEndProbe.h"

#include "check/PageDigest.h"
#include "check/ProbeFixture.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace tessival {
namespace {

using namespace std::chrono_literals;
using test::LoopbackPeer;
using test::PeerConnection;

// The answer a working peer sends. It holds the verify string the checks look for.
const std::string kVerified = test::kVerifiedAnswer;
// The grant reply a scripted SOCKS5 proxy sends. The length is given because the bytes include
// NULs, which would otherwise end the literal.
const std::string kSocks5Granted("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
// The SOCKS4 grant reply. Its length is given for the same reason.
const std::string kSocks4Granted("\x00\x5A\x00\x00\x00\x00\x00\x00", 8);

// The greeting's methods.
std::string ReadSocks5Greeting(PeerConnection& c)
{
    // Reads two bytes, then as many more as the second byte says. A short read returns an empty
    // string.
    const std::string head = c.ReadExactly(2);
    return head.size() == 2 ? c.ReadExactly(static_cast<unsigned char>(head[1])) : "";
}

// The CONNECT request's host, as it came (a name or 4 address bytes).
std::string ReadSocks5Connect(PeerConnection& c)
{
    // On a short head the host is given up as empty.
    const std::string head = c.ReadExactly(4);
    if (head.size() < 4)
        return "";
    std::string host;
    if (head[3] == 3)
        host = c.ReadExactly(static_cast<unsigned char>(c.ReadExactly(1)[0]));
    else
        host = c.ReadExactly(4);
    // The two port bytes are read and dropped.
    c.ReadExactly(2);
    return host;
}

// A SOCKS5 proxy that tunnels to a web server answering `answer`.
LoopbackPeer::Script Socks5Tunnel(std::string answer)
{
    // Grants the tunnel, waits for the end of the request's headers, sends the page answer, then
    // holds the connection for up to two seconds.
    return [answer](PeerConnection& c) {
        ReadSocks5Greeting(c);
        c.Send(std::string("\x05\x00", 2));
        ReadSocks5Connect(c);
        c.Send(kSocks5Granted);
        c.ReadUntil("\r\n\r\n");
        c.Send(answer);
        c.ReadToEnd(2s);
    };
}

// A SOCKS5 proxy that asks for user and password and answers them with `status`.
LoopbackPeer::Script Socks5Password(char status)
{
    // A nonzero status ends the exchange after the refusal. Zero goes on to the CONNECT and sends
    // the verified page.
    return [status](PeerConnection& c) {
        ReadSocks5Greeting(c);
        c.Send(std::string("\x05\x02", 2));
        const std::string head = c.ReadExactly(2); // version, user length
        // The guards keep a short read from indexing an empty string: zero bytes are read instead.
        c.ReadExactly(head.size() == 2 ? static_cast<unsigned char>(head[1]) : 0);
        const std::string passwordLength = c.ReadExactly(1);
        c.ReadExactly(passwordLength.empty() ? 0 : static_cast<unsigned char>(passwordLength[0]));
        c.Send(std::string("\x01", 1) + status);
        if (status != 0) {
            c.ReadToEnd(2s);
            return;
        }
        ReadSocks5Connect(c);
        c.Send(kSocks5Granted);
        c.ReadUntil("\r\n\r\n");
        c.Send(kVerified);
        c.ReadToEnd(2s);
    };
}

// Reads the fixed eight-byte head and two NUL-ended fields, then sends the reply. The page is only
// sent when answer is not empty.
LoopbackPeer::Script Socks4(std::string reply, std::string answer = {})
{
    return [reply, answer](PeerConnection& c) {
        c.ReadExactly(8);
        c.ReadUntil(std::string(1, '\0')); // user id
        c.ReadUntil(std::string(1, '\0')); // SOCKS4a: the host name
        c.Send(reply);
        if (!answer.empty()) {
            c.ReadUntil("\r\n\r\n");
            c.Send(answer);
        }
        c.ReadToEnd(2s);
    };
}

// Sends its bytes without reading anything first, as a non-proxy service greets a client, then
// holds the line.
LoopbackPeer::Script Sends(std::string bytes)
{
    return [bytes](PeerConnection& c) {
        c.Send(bytes);
        c.ReadToEnd(2s);
    };
}

// One table row: a record, the peer's script (nullptr for a closed port), the expected status and
// failure, and text the reason must contain.
struct Case {
    const char* name;
    ProxyServer record;
    LoopbackPeer::Script script;
    ProxyStatus status;
    CheckFailure failure;
    const char* reason; // part of the reason text
};

struct Outcome {
    test::ProbeOutcome probe;
    CheckVerdict verdict;
};

// Runs one probe of record against script through test::ProbeAgainst, always on the end-to-end
// path, and returns both the probe's outcome and the verdict.
Outcome Check(const ProbeConfig& config, ProxyServer record, const LoopbackPeer::Script& script)
{
    Outcome outcome;
    // The probe callback takes no capture. It finds this call's verdict through this pointer,
    // which is aimed at the local outcome just before the probe runs.
    static thread_local CheckVerdict* verdict = nullptr;
    verdict = &outcome.verdict;
    outcome.probe = test::ProbeAgainst(config, std::move(record), script,
                                       [](const ProbeConfig& c, ProxyServer& r) {
                                           // A copy of the configuration with endToEnd forced on,
                                           // so every case takes the end-to-end path whatever
                                           // test::TestConfig sets.
                                           ProbeConfig endToEnd = c;
                                           endToEnd.endToEnd = true;
                                           return ProbeProxy(endToEnd, r, *verdict);
                                       });
    return outcome;
}

// A loopback record with port 0 and optional credentials. Check hands it to ProbeAgainst along
// with the peer's script.
ProxyServer Record(const char* type, std::string user = {}, std::string password = {})
{
    return test::LoopbackProxy(type, 0, std::move(user), std::move(password));
}

TEST(EndToEndProbe, OnlyPeersThatCarryTheTrafficPass)
{
    const ProbeConfig config = test::TestConfig();
    // A 407 answer, a 503 answer and a 404 through a tunnel all carry the verify string, yet none
    // of them is judged working: the status code decides before the body does.
    const std::vector<Case> cases = {
        {"HTTP proxy", Record("HTTP"), test::HttpAnswerHeldOpen(kVerified), ProxyStatus::Working,
         CheckFailure::None, ""},
        {"HTTP proxy with credentials", Record("http", "ann", "secret"),
         test::HttpAnswerHeldOpen(kVerified), ProxyStatus::Working, CheckFailure::None, ""},
        {"407 page holding the verify string", Record("HTTP"),
         test::HttpAnswer("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 17\r\n"
                          "\r\ntessival-verified"),
         ProxyStatus::NeedPassword, CheckFailure::NeedsPassword, "needs a password"},
        {"verify string only in a header", Record("HTTP"),
         test::HttpAnswer("HTTP/1.1 200 OK\r\nX-Note: tessival-verified\r\nContent-Length: 5\r\n"
                          "\r\nhello"),
         ProxyStatus::NotMatched, CheckFailure::StringMissing, "verify string missing"},
        {"proxy error page", Record("HTTP"),
         test::HttpAnswer("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 17\r\n\r\n"
                          "tessival-verified"),
         ProxyStatus::NotConnected, CheckFailure::ProxyRefused,
         "proxy refused the request (HTTP 503)"},
        {"silent listener", Record("HTTP"), test::Silent, ProxyStatus::NotConnected,
         CheckFailure::TimedOut, "timed out"},
        {"closed port", Record("SOCKS5"), nullptr, ProxyStatus::NotConnected, CheckFailure::Refused,
         "refused"},
        {"SSH banner on an HTTP entry", Record("HTTP"), Sends("SSH-2.0-OpenSSH_9.2p1\r\n"),
         ProxyStatus::NotConnected, CheckFailure::NotAProxy, "not HTTP"},
        {"SSH banner on a SOCKS5 entry", Record("SOCKS5"), Sends("SSH-2.0-OpenSSH_9.2p1\r\n"),
         ProxyStatus::NotConnected, CheckFailure::NotAProxy, "not a SOCKS5 proxy"},
        {"SOCKS5 that refuses CONNECT", Record("SOCKS5"),
         [](PeerConnection& c) {
             // Greets without a password, reads the CONNECT, then sends a refusal whose code the
             // expected reason text quotes.
             ReadSocks5Greeting(c);
             c.Send(std::string("\x05\x00", 2));
             ReadSocks5Connect(c);
             c.Send(std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
             c.ReadToEnd(2s);
         },
         ProxyStatus::NotConnected, CheckFailure::ProxyRefused,
         "proxy refused the tunnel (SOCKS5 reply 5: connection refused)"},
        {"SOCKS5 whose upstream closes", Record("SOCKS5"),
         [](PeerConnection& c) {
             // Grants the tunnel and then returns without reading, so the connection ends before
             // any page comes. The expected failure is NoAnswer.
             ReadSocks5Greeting(c);
             c.Send(std::string("\x05\x00", 2));
             ReadSocks5Connect(c);
             c.Send(kSocks5Granted);
         },
         ProxyStatus::NotConnected, CheckFailure::NoAnswer, "no answer"},
        {"garbage after a valid greeting", Record("SOCKS5"),
         [](PeerConnection& c) {
             ReadSocks5Greeting(c);
             c.Send(std::string("\x05\x00", 2));
             ReadSocks5Connect(c);
             // The greeting was valid, but what follows the CONNECT is no reply, so the peer
             // counts as not a proxy.
             c.Send("\x17\x03\x03 garbage that is no reply");
             c.ReadToEnd(2s);
         },
         ProxyStatus::NotConnected, CheckFailure::NotAProxy, "not a SOCKS5 proxy"},
        {"SOCKS5 that wants a password the entry lacks", Record("SOCKS5"),
         [](PeerConnection& c) {
             ReadSocks5Greeting(c);
             // The method reply refuses the offered methods. The entry has no credentials, so the
             // expected failure is NeedsPassword.
             c.Send(std::string("\x05\xFF", 2));
             c.ReadToEnd(2s);
         },
         ProxyStatus::NeedPassword, CheckFailure::NeedsPassword, "needs a password"},
        {"SOCKS5 that refuses the credentials", Record("SOCKS5", "ann", "wrong"), Socks5Password(1),
         ProxyStatus::NeedPassword, CheckFailure::PasswordRefused, "password refused"},
        {"SOCKS5 with credentials", Record("SOCKS5", "ann", "secret"), Socks5Password(0),
         ProxyStatus::Working, CheckFailure::None, ""},
        {"SOCKS5 tunnel to a page without the string", Record("SOCKS5"),
         Socks5Tunnel("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"), ProxyStatus::NotMatched,
         CheckFailure::StringMissing, "verify string missing"},
        {"SOCKS5 tunnel to a page that is not found", Record("SOCKS5"),
         Socks5Tunnel("HTTP/1.1 404 Not Found\r\nContent-Length: 17\r\n\r\ntessival-verified"),
         ProxyStatus::NotConnected, CheckFailure::PageStatus, "verify page status 404"},
        {"web server on a SOCKS4 entry", Record("SOCKS4"),
         [](PeerConnection& c) {
             // Reads the eight-byte request head and answers like a web server, which must be
             // judged not a SOCKS4 proxy.
             c.ReadExactly(8);
             c.Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
         },
         ProxyStatus::NotConnected, CheckFailure::NotAProxy, "not a SOCKS4 proxy"},
        {"SOCKS4 that rejects the request", Record("SOCKS4"),
         Socks4(std::string("\x00\x5B\x00\x00\x00\x00\x00\x00", 8)), ProxyStatus::NotConnected,
         CheckFailure::ProxyRefused, "proxy refused the tunnel (SOCKS4 reply 91)"},
        {"SOCKS4a", Record("SOCKS4"), Socks4(kSocks4Granted, kVerified), ProxyStatus::Working,
         CheckFailure::None, ""},
        {"CONNECT refused", Record("HTTPS"),
         test::HttpAnswer("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"),
         ProxyStatus::NotConnected, CheckFailure::ProxyRefused,
         "proxy refused the tunnel (HTTP 403)"},
        {"CONNECT wants a password", Record("HTTPS"),
         test::HttpAnswer("HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n"),
         ProxyStatus::NeedPassword, CheckFailure::NeedsPassword, "needs a password"},
        {"CONNECT granted, then no TLS", Record("HTTPS"),
         [](PeerConnection& c) {
             // Grants the CONNECT, reads the first five bytes that follow, and answers them in
             // plain HTTP, so the handshake fails.
             c.ReadUntil("\r\n\r\n");
             c.Send("HTTP/1.1 200 Connection established\r\n\r\n");
             c.ReadExactly(5);
             c.Send("HTTP/1.1 400 Bad Request\r\n\r\n");
         },
         ProxyStatus::NotConnected, CheckFailure::TlsFailure, "TLS handshake failed"},
        {"FTP proxy", Record("FTP"),
         test::HttpAnswerHeldOpen("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlist"),
         ProxyStatus::Working, CheckFailure::None, ""},
        {"FTP proxy that wants a password", Record("FTP"),
         test::HttpAnswer(
             "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"),
         ProxyStatus::NeedPassword, CheckFailure::NeedsPassword, "needs a password"},
    };
    // Every case runs against its own scripted peer and is judged on status, failure kind and
    // reason text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Check(config, c.record, c.script);
        test::ExpectVerdict(outcome.probe, c.status);
        EXPECT_EQ(outcome.verdict.status, c.status);
        EXPECT_EQ(outcome.verdict.failure, c.failure);
        EXPECT_NE(outcome.verdict.reason.find(c.reason), std::string::npos)
            << outcome.verdict.reason;
        // A reason is present exactly when the entry did not work.
        EXPECT_EQ(outcome.verdict.reason.empty(), c.status == ProxyStatus::Working)
            << outcome.verdict.reason;
    }
}

TEST(EndToEndProbe, SendsWhatEachProtocolAsks)
{
    const ProbeConfig config = test::TestConfig();
    // SOCKS5: the proxy resolves the target's name; credentials travel in the sub-negotiation.
    const Outcome socks5 = Check(config, Record("SOCKS5", "ann", "secret"), Socks5Password(0));
    // The first four bytes the peer received, the greeting, must equal this literal.
    EXPECT_EQ(socks5.probe.received.substr(0, 4), std::string("\x05\x02\x00\x02", 4));
    // The literal is split after \x03 because 'a' is a hex digit: unsplit, it would join the
    // escape and change the bytes.
    EXPECT_NE(socks5.probe.received.find(std::string("\x01\x03"
                                                     "ann\x06"
                                                     "secret",
                                                     12)),
              std::string::npos);
    // The name goes to the proxy unresolved. verify.test has 11 characters, matching \x0B; with
    // the four leading bytes, that makes 16.
    EXPECT_NE(socks5.probe.received.find(std::string("\x05\x01\x00\x03\x0Bverify.test", 16)),
              std::string::npos);
    // SOCKS4a for a host name: address 0.0.0.x, then the name.
    const Outcome socks4 = Check(config, Record("SOCKS4"), Socks4(kSocks4Granted, kVerified));
    // The head's first eight bytes must equal this literal exactly.
    EXPECT_EQ(socks4.probe.received.substr(0, 8),
              std::string("\x04\x01\x1F\x90\x00\x00\x00\x01", 8));
    // The length of 12 is the 11-character name plus the NUL that ends it, which the literal would
    // otherwise drop.
    EXPECT_NE(socks4.probe.received.find(std::string("verify.test\0", 12)), std::string::npos);
    // HTTP: proxy credentials as basic authentication, and no Proxy-Connection of ours.
    const Outcome http =
        Check(config, Record("HTTP", "ann", "secret"), test::HttpAnswerHeldOpen(kVerified));
    // A plain HTTP proxy is sent the full URL of the http resource in the request line.
    EXPECT_EQ(http.probe.received.rfind("GET http://verify.test:8080/check.html HTTP/1.1\r\n", 0),
              0u);
    // The credentials appear as a fixed Basic header value.
    EXPECT_NE(http.probe.received.find("Proxy-Authorization: Basic YW5uOnNlY3JldA==\r\n"),
              std::string::npos);
    EXPECT_EQ(http.probe.received.find("Proxy-Connection"), std::string::npos);
    // Every request asks the page's server to close, through a tunnel as well.
    EXPECT_NE(http.probe.received.find("\r\nConnection: close\r\n"), std::string::npos);
    // The SOCKS5 tunnel's request carries the same close header as the direct HTTP one.
    EXPECT_NE(socks5.probe.received.find("\r\nConnection: close\r\n"), std::string::npos);
    // HTTPS: a tunnel to the https target.
    const Outcome https =
        Check(config, Record("HTTPS"), test::HttpAnswer("HTTP/1.1 403 Forbidden\r\n\r\n"));
    // An HTTPS entry asks for a tunnel to port 8443 of the https resource. The peer's 403 ends the
    // exchange there.
    EXPECT_EQ(https.probe.received.rfind("CONNECT verify.test:8443 HTTP/1.1\r\n", 0), 0u);
}

TEST(EndToEndProbe, EndsAtTheVerifyStringOfAnEndlessPage)
{
    const ProbeConfig config = test::TestConfig();
    // The page starts with the verify string and then streams filler for five seconds, far longer
    // than the probe is expected to run.
    const Outcome outcome = Check(config, Record("HTTP"), [](PeerConnection& c) {
        c.ReadUntil("\r\n\r\n");
        c.Send("HTTP/1.1 200 OK\r\n\r\n<p>tessival-verified</p>");
        // 16384-byte chunks keep sending until the five seconds pass or the probe hangs up.
        c.SendForever(std::string(16384, 'x'), 5s);
    });
    test::ExpectVerdict(outcome.probe, ProxyStatus::Working);
    // It does not wait for the check timeout to end a page that never ends.
    EXPECT_LT(outcome.probe.elapsed, std::chrono::milliseconds(test::kCheckMs));
}

TEST(EndToEndProbe, ComparesTheBodyWithThePageAsFetchedDirectly)
{
    const ProbeConfig config = test::TestConfig();
    const std::string page = "<p>tessival-verified</p>";
    // The reference fingerprint comes from the page as fetched directly. Each case's body is
    // judged against it.
    PageDigest digest;
    digest.Feed(page);
    const PageFingerprint reference = digest.Finish();
    // Every answer gains a header the page lacks, so the first case shows that differing headers
    // alone do not count as altering the page.
    const auto answer = [](const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nX-Added-By-Proxy: yes\r\n\r\n" + body;
    };
    struct BodyCase {
        const char* name;
        std::string answer;
        CheckFailure failure;
    };
    // Each altered body keeps the verify string, so only the comparison with the reference can
    // fail it.
    const std::vector<BodyCase> cases = {
        {"the same body, other headers", answer(page), CheckFailure::None},
        {"a script injected", answer("<p>tessival-verified</p><script>x()</script>"),
         CheckFailure::AltersPage},
        {"one byte changed, same length", answer("<p>tessival-verified</P>"),
         CheckFailure::AltersPage},
        {"cut short", answer("<p>tessival-verified"), CheckFailure::AltersPage},
        // Longer than the page: ended at once, not read to the end.
        {"an endless tail", "HTTP/1.1 200 OK\r\n\r\n" + page + std::string(100000, ' '),
         CheckFailure::AltersPage},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer and a new easy handle for each case, so no connection carries over between
        // cases.
        LoopbackPeer peer(test::HttpAnswer(c.answer));
        CurlHandle handle(curl_easy_init());
        EndToEndTransfer transfer;
        const ProxyServer record = test::LoopbackProxy("HTTP", peer.Port());
        // SetUpEndToEnd prepares the handle and the transfer. The reference is attached after it,
        // before the transfer runs.
        ASSERT_TRUE(SetUpEndToEnd(handle.get(), config, record, transfer));
        transfer.reference = &reference;
        const CURLcode result = curl_easy_perform(handle.get());
        // JudgeEndToEnd turns the curl result and the transfer's state into a verdict without
        // going through ProbeProxy.
        const CheckVerdict verdict = JudgeEndToEnd(handle.get(), result, transfer);
        EXPECT_EQ(verdict.failure, c.failure) << verdict.reason;
        EXPECT_EQ(verdict.Working(), c.failure == CheckFailure::None) << verdict.reason;
        if (c.failure == CheckFailure::AltersPage) {
            EXPECT_EQ(verdict.reason, "alters the page");
        }
    }
}

TEST(EndToEndProbe, SharesTheRunsSearchTables)
{
    // A long verify string is built into tables once per run, not once per probe.
    ProbeConfig config = test::TestConfig();
    // One mebibyte (1 << 20 = 1048576 bytes) per pattern, so a copy made for each probe would be
    // costly.
    config.httpVerifyPattern = std::make_shared<const SearchPattern>(std::string(1 << 20, 'v'));
    config.httpsVerifyPattern = std::make_shared<const SearchPattern>(std::string(1 << 20, 's'));
    // unique_ptr keeps each transfer at one address while the vector grows.
    std::vector<std::unique_ptr<EndToEndTransfer>> transfers;
    std::vector<CurlHandle> handles;
    // The HTTP and SOCKS5 probes fetch the http resource, and the two HTTPS probes fetch the https
    // one.
    for (const char* type : {"HTTP", "SOCKS5", "HTTPS", "HTTPS"}) {
        handles.emplace_back(curl_easy_init());
        transfers.push_back(std::make_unique<EndToEndTransfer>());
        ASSERT_TRUE(SetUpEndToEnd(handles.back().get(), config, test::LoopbackProxy(type, 1),
                                  *transfers.back()));
    }
    // Three owners each: the configuration plus two transfers. A transfer that copied the pattern
    // would leave the count at 1.
    EXPECT_EQ(config.httpVerifyPattern.use_count(), 3);
    EXPECT_EQ(config.httpsVerifyPattern.use_count(), 3);
}

TEST(EndToEndProbe, RunsUnderAMultiHandleAsWell)
{
    // The set-up and the verdict do not assume curl_easy_perform: an event loop drives them.
    const ProbeConfig config = test::TestConfig();
    LoopbackPeer working(test::HttpAnswerHeldOpen(kVerified));
    LoopbackPeer refusing(test::HttpAnswer("HTTP/1.1 407 No\r\nContent-Length: 0\r\n\r\n"));
    // Each item is held by unique_ptr, so its handle and transfer stay at fixed addresses for the
    // whole transfer.
    struct Item {
        ProxyServer record;
        CURL* handle = nullptr;
        EndToEndTransfer transfer;
        CheckVerdict verdict;
    };
    std::vector<std::unique_ptr<Item>> items;
    for (const std::uint16_t port : {working.Port(), refusing.Port()}) {
        auto item = std::make_unique<Item>();
        item->record = test::LoopbackProxy("HTTP", port);
        item->handle = curl_easy_init();
        ASSERT_TRUE(SetUpEndToEnd(item->handle, config, item->record, item->transfer));
        items.push_back(std::move(item));
    }
    CURLM* multi = curl_multi_init();
    for (auto& item : items)
        curl_multi_add_handle(multi, item->handle);
    // Starts at 1 so the loop body runs at least once. The ten-second deadline bounds a transfer
    // that never finishes.
    int running = 1;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (running > 0 && std::chrono::steady_clock::now() < deadline) {
        curl_multi_perform(multi, &running);
        int queued = 0;
        // Drains every finished-transfer message and judges the item whose handle it names, using
        // curl's result for that handle.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            for (auto& item : items) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == item->handle)
                    item->verdict =
                        JudgeEndToEnd(item->handle, message->data.result, item->transfer);
            }
        }
        // Waits up to 100 ms for socket activity before the next round.
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    // Handles are taken out of the multi handle before they are cleaned up, and the multi handle
    // is cleaned up last.
    for (auto& item : items) {
        curl_multi_remove_handle(multi, item->handle);
        curl_easy_cleanup(item->handle);
    }
    curl_multi_cleanup(multi);
    // The verified page works. The 407 answer gives NeedPassword, just as it does under
    // curl_easy_perform.
    EXPECT_EQ(items[0]->verdict.status, ProxyStatus::Working);
    EXPECT_EQ(items[1]->verdict.status, ProxyStatus::NeedPassword);
}

} // namespace
} // namespace tessival
