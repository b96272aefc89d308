// A check run with the options beside the settings file: reasons and facts reach the database,
// and "Verify end to end" decides which probes run.
#include "check/CheckRun.h"
#include "check/ProbeFixture.h"
#include "check/TrustCheck.h"
#include "core/TessivalDoc.h"
#include "store/EntryFacts.h"
#include "store/OpenStore.h"
#include "support/RecordingMonitor.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tessival {
namespace {

using test::LoopbackPeer;

// Runs whole checks through the document with a trust run attached, then reads each result back
// from a store reopened from disk. That shows reasons, check times, target results and levels are
// written, not just held in memory. The fixture sets four threads and the test timeouts, opens the
// store in a temporary directory and hands it to the trust run. After finds an entry's status in
// the document and its facts in the reopened store. The tests cover end-to-end verification on and
// off, a judge on a refusing port, and a judge whose request the proxy never answers.
class TrustCheckRunTest : public testing::Test {
protected:
    TrustCheckRunTest()
    {
        CheckOptions options;
        options.threads = 4;
        options.connectTimeoutMs = test::kConnectMs;
        options.checkTimeoutMs = test::kCheckMs;
        doc.SetCheckOptions(options, test::TestCheckSet());
        std::string note;
        store = OpenStore(dir.Path(), note);
        // trust keeps a raw pointer; store is declared before it, so it outlives trust.
        trust.store = store.get();
    }

    // The entry's status after the run, and its facts in a database opened afresh.
    std::pair<ProxyStatus, EntryFacts> After(const ProxyServer& key)
    {
        ProxyServer entry;
        // Stops at the first entry with the same key. The facts come from a second store opened on
        // the same directory.
        for (std::size_t i = 0; doc.Store().GetAt(i, entry); ++i) {
            if (SameKey(entry, key))
                break;
        }
        std::string note;
        auto reopened = OpenStore(dir.Path(), note);
        const auto facts = ReadAllEntryFacts(*reopened);
        const auto it = facts.find(reopened->EntryKey(key));
        // An entry with no stored facts yields default EntryFacts.
        return {entry.status, it == facts.end() ? EntryFacts{} : it->second};
    }

    test::TempDir dir;
    std::unique_ptr<StoreDatabase> store;
    TrustRun trust;
    CTessivalDoc doc;
    test::RecordingMonitor monitor;
};

TEST_F(TrustCheckRunTest, EndToEndJudgesEveryTypeAndKeepsTheReasons)
{
    // A SOCKS4 entry on a silent listener and a SOCKS5 one that only greets pass the probes
    // alone, but carry nothing.
    LoopbackPeer silent(test::Silent);
    // Only the HTTP peer serves the check page, so exactly one entry works end to end.
    LoopbackPeer greeter(test::Socks5NoAuth);
    LoopbackPeer http(test::HttpAnswerHeldOpen(test::kVerifiedAnswer));
    // With a login set, a 407 reads as "password refused", even though the body holds the verify
    // string.
    LoopbackPeer wantsPassword(
        test::HttpAnswer("HTTP/1.1 407 Proxy Authentication Required\r\n\r\ntessival-verified"));
    const std::vector<ProxyServer> entries = {
        test::LoopbackProxy("SOCKS4", silent.Port()), test::LoopbackProxy("SOCKS5", greeter.Port()),
        test::LoopbackProxy("HTTP", http.Port()),
        test::LoopbackProxy("HTTP", wantsPassword.Port(), "ann", "secret"),
        test::LoopbackProxy("SOCKS5", test::RefusedLoopbackPort())};
    for (const ProxyServer& entry : entries)
        ASSERT_TRUE(doc.Store().AddLoaded(entry));

    const CheckRunResult result =
        StartCheckRun(doc, ProxyFilter::All, monitor, nullptr, {}, &trust);

    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.working, 1u);
    // Listed in entry order. The refused port gets "refused"; the two peers that pass only the
    // probes get "timed out".
    const std::vector<std::pair<ProxyStatus, std::string>> expected = {
        {ProxyStatus::NotConnected, "timed out"},
        {ProxyStatus::NotConnected, "timed out"},
        {ProxyStatus::Working, ""},
        {ProxyStatus::NeedPassword, "password refused"},
        {ProxyStatus::NotConnected, "refused"}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto [status, facts] = After(entries[i]);
        EXPECT_EQ(status, expected[i].first) << i;
        EXPECT_EQ(facts.reason, expected[i].second) << i;
        EXPECT_GT(facts.lastChecked, 0) << i;
        EXPECT_EQ(facts.level, "") << "no judge configured: no level";
    }
    const auto lines = monitor.InfoLines();
    // The refused entry must also be reported to the monitor, with its reason in parentheses.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "Proxy Server: " + AddressPortTypeText(entries[4]) + " unavailable (refused)"),
        lines.end());
}

TEST_F(TrustCheckRunTest, WithEndToEndOffTheProbesDecideAndStillLeaveReasons)
{
    LoopbackPeer silent(test::Silent);
    LoopbackPeer unmatched(test::HttpAnswer("HTTP/1.1 200 OK\r\n\r\nsomething else"));
    const std::vector<ProxyServer> entries = {test::LoopbackProxy("SOCKS4", silent.Port()),
                                              test::LoopbackProxy("HTTP", unmatched.Port())};
    for (const ProxyServer& entry : entries)
        ASSERT_TRUE(doc.Store().AddLoaded(entry));
    // With end-to-end off, the silent SOCKS4 listener passes on its probe alone. The HTTP peer's
    // wrong body gives NotMatched.
    trust.options.endToEnd = false;

    const CheckRunResult result =
        StartCheckRun(doc, ProxyFilter::All, monitor, nullptr, {}, &trust);

    ASSERT_TRUE(result.started);
    EXPECT_EQ(After(entries[0]).first, ProxyStatus::Working);
    EXPECT_EQ(After(entries[0]).second.reason, "");
    EXPECT_EQ(After(entries[1]).first, ProxyStatus::NotMatched);
    EXPECT_EQ(After(entries[1]).second.reason, "verify string missing");
}

TEST_F(TrustCheckRunTest, AJudgeThatCannotBeReachedLeavesTheRunGoing)
{
    LoopbackPeer http(test::HttpAnswerHeldOpen(test::kVerifiedAnswer));
    const ProxyServer entry = test::LoopbackProxy("HTTP", http.Port());
    ASSERT_TRUE(doc.Store().AddLoaded(entry));
    // The judge sits on a refusing port. The run still finishes and the proxy still works, but the
    // note explains why and no level is stored.
    trust.options.judgeUrl =
        "http://127.0.0.1:" + std::to_string(test::RefusedLoopbackPort()) + "/";

    const CheckRunResult result =
        StartCheckRun(doc, ProxyFilter::All, monitor, nullptr, {}, &trust);

    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.working, 1u);
    EXPECT_NE(result.trustNote.find("could not tell our own address"), std::string::npos)
        << result.trustNote;
    EXPECT_EQ(After(entry).second.level, "");
}

TEST_F(TrustCheckRunTest, TheTargetPassedAndTheJudgeTimedOutLeaveTheProxyWorking)
{
    // The judge echoes a 24-byte line (11 + 3 + 9 + 1) and is reached directly, not through the
    // proxy.
    const std::string echo = "REMOTE_ADDR = 127.0.0.1\n";
    LoopbackPeer judge(test::HttpAnswer(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(echo.size()) + "\r\n\r\n" + echo));
    // Carries the verify page and the target, but the judge's request never gets an answer.
    LoopbackPeer proxy([](test::PeerConnection& c) {
        const std::string head = c.ReadUntil("\r\n\r\n");
        // Answers only heads naming the target or the check page. Any other request, such as the
        // judge's, is held open up to 5 s without a reply.
        if (head.find("target.test") != std::string::npos)
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nsigned in");
        else if (head.find("check.html") != std::string::npos)
            c.Send(test::kVerifiedAnswer);
        c.ReadToEnd(std::chrono::seconds(5));
    });
    const ProxyServer entry = test::LoopbackProxy("HTTP", proxy.Port());
    ASSERT_TRUE(doc.Store().AddLoaded(entry));
    trust.options.judgeUrl = "http://127.0.0.1:" + std::to_string(judge.Port()) + "/";
    trust.options.targetUrl = "http://target.test/account";
    trust.options.targetString = "signed in";

    const CheckRunResult result =
        StartCheckRun(doc, ProxyFilter::All, monitor, nullptr, {}, &trust);

    ASSERT_TRUE(result.started);
    // No note is expected here, unlike the refused judge above.
    EXPECT_EQ(result.trustNote, "");
    // The judge's silence costs the level, not the verdict the target already gave.
    const auto [status, facts] = After(entry);
    EXPECT_EQ(status, ProxyStatus::Working) << facts.reason;
    EXPECT_EQ(facts.reason, "");
    EXPECT_EQ(facts.target, "passed");
    EXPECT_EQ(facts.level, "");
}

} // namespace
} // namespace tessival
