// A check run keeps each entry's final verdict in its history, retries failures after the rest
// of the items, and removes entries that failed too many checks in a row.
#include "check/CheckRun.h"
#include "check/ProbeFixture.h"
#include "check/TrustCheck.h"
#include "core/TessivalDoc.h"
#include "history/CheckHistory.h"
#include "store/OpenStore.h"
#include "support/RecordingMonitor.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace tessival {
namespace {

using test::LoopbackPeer;

class HistoryRunTest : public testing::Test {
protected:
    HistoryRunTest()
    {
        CheckOptions options;
        options.threads = 1; // one at a time: the order of the log is the order of the probes
        options.connectTimeoutMs = test::kConnectMs;
        options.checkTimeoutMs = test::kCheckMs;
        doc.SetCheckOptions(options, test::TestCheckSet());
        std::string note;
        store = OpenStore(dir.Path(), note);
        EXPECT_TRUE(store && CreateHistoryTables(*store)) << note;
        trust.store = store.get();
    }

    CheckRunResult Run()
    {
        test::RecordingMonitor monitor;
        CheckRunResult result = StartCheckRun(doc, ProxyFilter::All, monitor, nullptr, {}, &trust);
        lines = monitor.InfoLines();
        return result;
    }

    std::optional<ProxyServer> InList(const ProxyServer& key)
    {
        ProxyServer entry;
        for (std::size_t i = 0; doc.Store().GetAt(i, entry); ++i) {
            if (SameKey(entry, key))
                return entry;
        }
        return std::nullopt;
    }

    std::ptrdiff_t LineAt(const std::string& line) const
    {
        const auto found = std::find(lines.begin(), lines.end(), line);
        return found == lines.end() ? -1 : found - lines.begin();
    }

    test::TempDir dir;
    std::unique_ptr<StoreDatabase> store;
    TrustRun trust;
    CTessivalDoc doc;
    std::vector<std::string> lines;
};

// Resets its first connection, then answers as a working HTTP proxy.
LoopbackPeer::Script FailsFirstConnection(std::shared_ptr<std::atomic<int>> connections)
{
    return [connections](test::PeerConnection& c) {
        if (connections->fetch_add(1) == 0)
            return c.Reset();
        test::HttpAnswerHeldOpen(test::kVerifiedAnswer)(c);
    };
}

TEST_F(HistoryRunTest, ARetryAfterTheRestTurnsAFirstFailureIntoWorking)
{
    struct Case {
        bool endToEnd;
        std::uint32_t retries;
        bool works;
    };
    for (const Case c :
         {Case{true, 1, true}, Case{true, 0, false}, Case{false, 1, true}, Case{false, 0, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "end to end " << c.endToEnd << ", retries " << c.retries);
        doc.Store().RemoveAll();
        auto connections = std::make_shared<std::atomic<int>>(0);
        LoopbackPeer flaky(FailsFirstConnection(connections));
        LoopbackPeer steady(test::HttpAnswerHeldOpen(test::kVerifiedAnswer));
        const ProxyServer flakyEntry = test::LoopbackProxy("HTTP", flaky.Port());
        const ProxyServer steadyEntry = test::LoopbackProxy("HTTP", steady.Port());
        ASSERT_TRUE(doc.Store().AddLoaded(flakyEntry));
        ASSERT_TRUE(doc.Store().AddLoaded(steadyEntry));
        trust.options.endToEnd = c.endToEnd;
        trust.history.retries = c.retries;

        const CheckRunResult result = Run();

        ASSERT_TRUE(result.started);
        EXPECT_EQ(result.checked, 2u);
        EXPECT_EQ(result.working, c.works ? 2u : 1u);
        EXPECT_EQ(InList(flakyEntry)->status,
                  c.works ? ProxyStatus::Working : ProxyStatus::NotConnected);
        EXPECT_EQ(connections->load(), c.works ? 2 : 1);
        // One verdict per entry and run, the retry marked.
        const auto checks = ReadEntryHistory(*store, flakyEntry);
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].Working(), c.works);
        EXPECT_EQ(checks[0].attempt, c.works ? 1u : 0u);
        EXPECT_EQ(checks[0].reason.empty(), c.works);
        // The verdict is said once, when it is final; the retry comes after the other entry.
        const std::string name = AddressPortTypeText(flakyEntry);
        const auto available = LineAt("Proxy Server: " + name + " available");
        EXPECT_EQ(available >= 0, c.works);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) {
                                    return l.find(name) != l.npos &&
                                           l.find("unavailable") != l.npos;
                                }),
                  c.works ? 0 : 1);
        const auto again = LineAt("Checking Proxy Server again: " + name);
        EXPECT_EQ(again >= 0, c.retries > 0);
        if (again >= 0) {
            EXPECT_GT(again, LineAt("Starting to Check Proxy Server: " +
                                    AddressPortTypeText(steadyEntry)));
        }
    }
}

TEST_F(HistoryRunTest, AProxyThatNeedsAPasswordIsNotRetried)
{
    auto connections = std::make_shared<std::atomic<int>>(0);
    LoopbackPeer wantsPassword([connections](test::PeerConnection& c) {
        ++*connections;
        test::HttpAnswer("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n")(c);
    });
    const ProxyServer entry = test::LoopbackProxy("HTTP", wantsPassword.Port(), "ann", "wrong");
    ASSERT_TRUE(doc.Store().AddLoaded(entry));
    trust.history.retries = 3;

    Run();

    EXPECT_EQ(InList(entry)->status, ProxyStatus::NeedPassword);
    EXPECT_EQ(connections->load(), 1);
}

TEST_F(HistoryRunTest, RemovesAnEntryAfterNConsecutiveFailuresAndNotBefore)
{
    LoopbackPeer alive(test::HttpAnswerHeldOpen(test::kVerifiedAnswer));
    const ProxyServer dead = test::LoopbackProxy("HTTP", test::RefusedLoopbackPort());
    const ProxyServer working = test::LoopbackProxy("HTTP", alive.Port());
    ASSERT_TRUE(doc.Store().AddLoaded(dead));
    ASSERT_TRUE(doc.Store().AddLoaded(working));
    trust.history.retries = 0;
    trust.history.removeAfterFailures = 2;

    const CheckRunResult first = Run();
    EXPECT_EQ(first.evicted, 0u);
    ASSERT_TRUE(InList(dead));
    EXPECT_EQ(InList(dead)->status, ProxyStatus::NotConnected);

    const CheckRunResult second = Run();
    EXPECT_EQ(second.evicted, 1u);
    EXPECT_FALSE(InList(dead));
    EXPECT_TRUE(InList(working));
    // Removed from the list, its history stays: added again, it is known.
    const auto checks = ReadEntryHistory(*store, dead);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[1].reason, "refused");

    // Off: failing entries stay however often they fail.
    ASSERT_TRUE(doc.Store().AddLoaded(dead));
    trust.history.removeAfterFailures = 0;
    EXPECT_EQ(Run().evicted, 0u);
    EXPECT_TRUE(InList(dead));
    EXPECT_EQ(ReadEntryHistory(*store, dead).size(), 3u);
}

TEST_F(HistoryRunTest, ByReliabilityTheBestAreThoseThatKeptWorking)
{
    // The steady one is the slower: by time alone the other would win.
    LoopbackPeer steady([](test::PeerConnection& c) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        test::HttpAnswerHeldOpen(test::kVerifiedAnswer)(c);
    });
    LoopbackPeer recovered(test::HttpAnswerHeldOpen(test::kVerifiedAnswer));
    const ProxyServer steadyEntry = test::LoopbackProxy("HTTP", steady.Port());
    const ProxyServer recoveredEntry = test::LoopbackProxy("HTTP", recovered.Port());
    ASSERT_TRUE(doc.Store().AddLoaded(recoveredEntry));
    ASSERT_TRUE(doc.Store().AddLoaded(steadyEntry));
    // Both work now; one failed the three checks before.
    HistoryCheck failed;
    failed.checkedAt = UnixNow() - 60;
    failed.reason = "refused";
    ASSERT_TRUE(
        AppendHistory(*store, HistoryBatch(3, {recoveredEntry, failed}), trust.history, UnixNow()));
    CheckOptions options = doc.GetCheckOptions();
    options.autoSelectBest = 1;
    options.bestCount = 1;
    options.autoSetBrowserProxy = 1;
    doc.SetCheckOptions(options, doc.ActiveChecks());
    trust.history.bestBy = BestBy::Reliability;

    const CheckRunResult result = Run();

    EXPECT_EQ(result.working, 2u);
    EXPECT_EQ(result.browserProxy, AddressPortText(steadyEntry));
    EXPECT_EQ(InList(steadyEntry)->ticked, 1);
    EXPECT_EQ(InList(recoveredEntry)->ticked, 0);

    // By time, as before: the faster one.
    trust.history.bestBy = BestBy::Time;
    EXPECT_EQ(Run().browserProxy, AddressPortText(recoveredEntry));
}

} // namespace
} // namespace tessival
