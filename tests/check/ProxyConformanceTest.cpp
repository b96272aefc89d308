// How proxies that differ from the common servers are judged, bare and typed: peers that wait
// for a whole request head, answer a password with 401 in place of 407, demand a SOCKS5
// password, or drip their answer.
#include "check/CheckRun.h"
#include "check/ProbeFixture.h"
#include "check/TrustCheck.h"
#include "core/TessivalDoc.h"
#include "store/EntryFacts.h"
#include "store/OpenStore.h"
#include "store/TypeMarks.h"
#include "support/RecordingMonitor.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tessival {
namespace {

using test::LoopbackPeer;
using test::PeerConnection;

// Runs whole check runs against loopback peers scripted to act like uncommon proxies, then reads
// back each entry's type, status and stored reason. The fixture points the check URL at a local
// page peer, opens a store in a temporary directory and hands it to the trust run. Check adds the
// entries to the document, marks the bare ones as type unknown and starts the run. At then finds
// one entry by port and login. HeadWaitingProxy answers only a complete absolute-form GET,
// Socks5WithPassword insists on a login, and DrippingProxy never finishes its body.
const std::string kPage = "<p>tessival-verified</p>";
// Content-Length 24 is kPage's length: 3 bytes for <p>, 17 for tessival-verified and 4 for </p>.
const std::string kPageAnswer =
    "HTTP/1.1 200 OK\r\nContent-Length: 24\r\nConnection: close\r\n\r\n" + kPage;
// ann:secret
constexpr std::string_view kRightLogin = "Proxy-Authorization: Basic YW5uOnNlY3JldA==";

// Waits for the whole request head, as some HTTP proxies do: a SOCKS greeting meets silence.
// `denial`: the answer when the head lacks the right login; empty: no login asked.
LoopbackPeer::Script HeadWaitingProxy(std::string denial)
{
    // The lambda captures `denial` by value, so the script keeps its own copy after
    // HeadWaitingProxy returns.
    return [denial](PeerConnection& c) {
        // A SOCKS greeting holds no blank line, so this read lasts up to 4 s and then fails the
        // ends_with test. A CONNECT head fails starts_with. Either way the peer closes without
        // answering, so only a plain HTTP GET is served.
        const std::string head = c.ReadUntil("\r\n\r\n", std::chrono::seconds(4));
        if (!head.ends_with("\r\n\r\n") || !head.starts_with("GET http://"))
            return;
        // Only the exact header line in kRightLogin counts. A different or missing login gets the
        // denial.
        if (!denial.empty() && head.find(kRightLogin) == std::string::npos)
            c.Send(denial);
        else
            c.Send(kPageAnswer);
        // Holds the connection until the client closes it or 2 s pass, so the end of the exchange
        // is the client's choice.
        c.ReadToEnd(std::chrono::seconds(2));
    };
}

// The 407 and 401 denials differ only in status line and challenge header. The tests expect both
// to read as a password answer.
const std::string k407 = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                         "realm=\"p\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string k401 = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                         "realm=\"p\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// A SOCKS5 server that takes only user name and password (ann, secret), then serves the page
// itself as the tunnel's far end. Anything else is closed at once.
void Socks5WithPassword(PeerConnection& c)
{
    const std::string greeting = c.ReadExactly(2);
    // A short read means the client closed early. A first byte other than SOCKS version 5 also
    // ends the script silently.
    if (greeting.size() < 2 || greeting[0] != '\x05')
        return;
    // The second greeting byte counts the method bytes that follow. The cast to unsigned char
    // keeps counts above 127 from turning negative.
    const std::string methods = c.ReadExactly(static_cast<unsigned char>(greeting[1]));
    // In SOCKS5, method 2 is username and password. A client that does not offer it is told no
    // method is acceptable and is closed.
    if (methods.find('\x02') == std::string::npos) {
        c.Send(std::string("\x05\xff", 2));
        return;
    }
    c.Send(std::string("\x05\x02", 2));
    const std::string head = c.ReadExactly(2); // version 1, user length
    if (head.size() < 2)
        return;
    const std::string user = c.ReadExactly(static_cast<unsigned char>(head[1]));
    const std::string length = c.ReadExactly(1);
    if (length.empty())
        return;
    const std::string password = c.ReadExactly(static_cast<unsigned char>(length[0]));
    // Name and password must both match. On a mismatch a failure status is sent before the close,
    // which the tests expect to read as "password refused".
    if (user != "ann" || password != "secret") {
        c.Send(std::string("\x01\x01", 2));
        return;
    }
    c.Send(std::string("\x01\x00", 2));
    // The fourth request byte is the address type, and the rest of the request is consumed so the
    // tunnel starts on the right byte. That rest is a length-prefixed name for type 3, 16 address
    // bytes plus a 2-byte port for type 4, and 4 plus 2 otherwise.
    const std::string request = c.ReadExactly(4);
    if (request.size() < 4)
        return;
    if (request[3] == '\x03') {
        const std::string nameLength = c.ReadExactly(1);
        c.ReadExactly(static_cast<unsigned char>(nameLength.empty() ? 0 : nameLength[0]) + 2);
    } else {
        c.ReadExactly(request[3] == '\x04' ? 18 : 6);
    }
    // After a fixed success reply the same connection acts as the target: it reads one request
    // head and answers with the page.
    c.Send(std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50", 10));
    c.ReadUntil("\r\n\r\n");
    c.Send(kPageAnswer);
    c.ReadToEnd(std::chrono::seconds(2));
}

// An HTTP proxy that sends its status line and then one byte every 400 ms.
void DrippingProxy(PeerConnection& c)
{
    c.ReadUntil("\r\n\r\n");
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n");
    // The header promises 400 bytes, but at most 20 follow, one every 400 ms, about 8 s in all.
    // That is far past the 2500 ms check timeout. The loop also stops as soon as a Send fails.
    for (int i = 0; i < 20 && c.Send("x"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

class ProxyConformanceTest : public testing::Test {
protected:
    // page_ is built in the initializer list because the check URL below needs its port.
    ProxyConformanceTest()
        : page_(test::HttpAnswerHeldOpen(kPageAnswer))
    {
        CheckOptions options;
        options.threads = 8;
        options.connectTimeoutMs = test::kConnectMs;
        // 2500 ms bounds each check, which is what the dripping peer is built to outlast.
        options.checkTimeoutMs = 2500;
        const std::string url = "http://127.0.0.1:" + std::to_string(page_.Port()) + "/check.html";
        doc.SetCheckOptions(options, ActiveCheckSet{url, test::kVerify, "https://verify.test:8443/",
                                                    test::kVerify, "ftp://ftp.test/"});
        std::string note;
        store = OpenStore(dir.Path(), note);
        trust.store = store.get();
        // Two retries let the dripping test show that a timed-out check is still tried only once.
        trust.history.retries = 2;
    }

    // Checks `entries`, the bare ones marked "type unknown" first.
    CheckRunResult Check(const std::vector<ProxyServer>& entries,
                         const std::vector<ProxyServer>& bare = {})
    {
        for (const ProxyServer& entry : entries)
            EXPECT_TRUE(doc.Store().AddLoaded(entry));
        // Marking comes after the entries are in the document and before the run starts, so the
        // run treats them as bare. An empty `bare` must also succeed.
        EXPECT_TRUE(MarkTypeUnknown(*store, bare));
        return StartCheckRun(doc, ProxyFilter::All, monitor, nullptr, {}, &trust);
    }

    using Row = std::tuple<std::string, ProxyStatus, std::string>;

    // The entry at `port` with that login after the run: its type, status and reason.
    Row At(std::uint16_t port, const std::string& user = {}, const std::string& password = {})
    {
        ProxyServer entry;
        // Scans the document by index until GetAt fails; the first entry matching port, user and
        // password wins. Facts are read only for that entry, and an entry without facts gives an
        // empty reason.
        for (std::size_t i = 0; doc.Store().GetAt(i, entry); ++i) {
            if (entry.port != port || entry.user != user || entry.password != password)
                continue;
            const auto facts = ReadAllEntryFacts(*store);
            const auto it = facts.find(store->EntryKey(entry));
            return {entry.type, entry.status, it == facts.end() ? "" : it->second.reason};
        }
        // "(gone)" marks an entry that is no longer in the document after the run.
        return {"(gone)", ProxyStatus::NotChecked, ""};
    }

    LoopbackPeer page_;
    test::TempDir dir;
    std::unique_ptr<StoreDatabase> store;
    // trust holds a raw pointer into store. It is declared after store, so it is destroyed first.
    TrustRun trust;
    CTessivalDoc doc;
    test::RecordingMonitor monitor;
};

// The same HTTP-typed list is passed as entries and as bare ones, so every type here comes from
// detection, not from the list. typesFound must therefore count all seven.
TEST_F(ProxyConformanceTest, BareEntriesFindTheirTypeOnEveryKindOfProxy)
{
    LoopbackPeer headWaiting(HeadWaitingProxy({}));
    LoopbackPeer headWaiting407(HeadWaitingProxy(k407));
    LoopbackPeer headWaiting401(HeadWaitingProxy(k401));
    LoopbackPeer socks5Password(Socks5WithPassword);
    const std::vector<ProxyServer> bare = {
        test::LoopbackProxy("HTTP", headWaiting.Port()),
        test::LoopbackProxy("HTTP", headWaiting407.Port()),
        test::LoopbackProxy("HTTP", headWaiting401.Port()),
        test::LoopbackProxy("HTTP", headWaiting401.Port(), "ann", "secret"),
        test::LoopbackProxy("HTTP", socks5Password.Port()),
        test::LoopbackProxy("HTTP", socks5Password.Port(), "ann", "wrong"),
        test::LoopbackProxy("HTTP", socks5Password.Port(), "ann", "secret"),
    };
    const CheckRunResult result = Check(bare, bare);
    ASSERT_TRUE(result.started);

    // The head-waiting peer ignores SOCKS greetings, so only HTTP can settle it.
    EXPECT_EQ(At(headWaiting.Port()), (Row{"HTTP", ProxyStatus::Working, ""}));
    EXPECT_EQ(At(headWaiting407.Port()),
              (Row{"HTTP", ProxyStatus::NeedPassword, "needs a password"}));
    EXPECT_EQ(At(headWaiting401.Port()),
              (Row{"HTTP", ProxyStatus::NeedPassword, "needs a password"}));
    EXPECT_EQ(At(headWaiting401.Port(), "ann", "secret"), (Row{"HTTP", ProxyStatus::Working, ""}));
    EXPECT_EQ(At(socks5Password.Port()),
              (Row{"SOCKS5", ProxyStatus::NeedPassword, "needs a password"}));
    EXPECT_EQ(At(socks5Password.Port(), "ann", "wrong"),
              (Row{"SOCKS5", ProxyStatus::NeedPassword, "password refused"}));
    EXPECT_EQ(At(socks5Password.Port(), "ann", "secret"),
              (Row{"SOCKS5", ProxyStatus::Working, ""}));
    EXPECT_EQ(result.typesFound, bare.size());
}

// Here the entries keep their HTTP type. A 401 must read exactly like a 407: no login gives "needs
// a password" and a wrong login gives "password refused".
TEST_F(ProxyConformanceTest, A401FromTheProxyIsAPasswordAnswer)
{
    LoopbackPeer proxy401(HeadWaitingProxy(k401));
    LoopbackPeer proxy407(HeadWaitingProxy(k407));
    const std::vector<ProxyServer> typed = {
        test::LoopbackProxy("HTTP", proxy401.Port()),
        test::LoopbackProxy("HTTP", proxy401.Port(), "ann", "wrong"),
        test::LoopbackProxy("HTTP", proxy401.Port(), "ann", "secret"),
        test::LoopbackProxy("HTTP", proxy407.Port(), "ann", "wrong"),
    };
    ASSERT_TRUE(Check(typed).started);
    EXPECT_EQ(At(proxy401.Port()), (Row{"HTTP", ProxyStatus::NeedPassword, "needs a password"}));
    EXPECT_EQ(At(proxy401.Port(), "ann", "wrong"),
              (Row{"HTTP", ProxyStatus::NeedPassword, "password refused"}));
    EXPECT_EQ(At(proxy401.Port(), "ann", "secret"), (Row{"HTTP", ProxyStatus::Working, ""}));
    EXPECT_EQ(At(proxy407.Port(), "ann", "wrong"),
              (Row{"HTTP", ProxyStatus::NeedPassword, "password refused"}));
}

TEST_F(ProxyConformanceTest, ADrippingAnswerCostsOneTimeoutAndIsNotRetried)
{
    // End to end, and with the probes alone.
    for (const bool endToEnd : {true, false}) {
        SCOPED_TRACE(endToEnd ? "end to end" : "probes alone");
        // A fresh peer on each pass, so Accepted counts only this pass's connections.
        LoopbackPeer dripping(DrippingProxy);
        trust.options.endToEnd = endToEnd;
        ASSERT_TRUE(Check({test::LoopbackProxy("HTTP", dripping.Port())}).started);
        const auto [type, status, reason] = At(dripping.Port());
        EXPECT_NE(status, ProxyStatus::Working);
        EXPECT_TRUE(reason.starts_with("timed out")) << reason;
        // Stops the peer before reading Accepted so the count can no longer change.
        dripping.Stop();
        EXPECT_EQ(dripping.Accepted(), 1u); // retries 2, yet one try
        // Clearing the document keeps the second pass's At from finding the first pass's entry.
        doc.Store().RemoveAll();
    }
}

} // namespace
} // namespace tessival
