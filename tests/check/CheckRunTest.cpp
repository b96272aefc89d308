/*
 * Drives StartCheckRun and StartCheckRunAt on a CTessivalDoc holding loopback entries. A
 * RecordingMonitor stands in for the progress window and a RecordingStoreObserver watches the
 * store. Add clears the observer after each insert, so view.calls afterwards holds only the run's
 * own changes. SetOptions replaces the options along with test::TestCheckSet. RecordingBrowser
 * records each browser-proxy offer together with the list size and ticked count at that moment,
 * which reveals whether deletion, the browser offer and best-selection ran in that order. The
 * tests cover a full run with actions, write-back without actions, chosen positions, refusal to
 * start, Stop, and one run at a time.
 */
#include "check/CheckRun.h"

#include "check/ProbeFixture.h"
#include "core/TessivalDoc.h"
#include "support/RecordingMonitor.h"
#include "support/RecordingStoreObserver.h"
#include "system/BrowserProxySettings.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace tessival {
namespace {

using namespace std::string_literals;
using test::HttpAnswer;
using test::LoopbackPeer;
using test::PeerConnection;
using test::RecordingMonitor;
using test::Silent;
using test::Socks5NoAuth;

// Writes down each change, and what the list looked like at that moment, so the order of
// the automatic actions shows.
class RecordingBrowser final : public BrowserProxySettings {
public:
    // Keeps a reference to the document, which must outlive this object, to read the store when an
    // offer arrives.
    explicit RecordingBrowser(const CTessivalDoc& doc)
        : doc_(doc)
    {
    }
    // One offer: the proxy text passed in, the list's entry count, and how many entries were
    // ticked at that moment.
    struct Call {
        std::string proxy;
        std::size_t listCount;
        std::size_t ticked;
    };
    std::vector<Call> calls;

    // The store is read while the call is made, so the counts show which automatic actions had
    // already run.
    bool SetBrowserProxy(const std::string& proxy) override
    {
        calls.push_back({proxy, doc_.Store().Count(), doc_.Store().CountTicked()});
        return false; // a refusal must not change the run's outcome
    }
    // These two never act: they report failure and no current proxy.
    bool RemoveBrowserProxy() override { return false; }
    std::optional<std::string> QueryBrowserProxy() override { return std::nullopt; }

private:
    const CTessivalDoc& doc_;
};

// A loopback entry with a chosen starting status and time, by default NotChecked and 0.0, to
// compare against after the run.
ProxyServer Entry(std::string type, std::uint16_t port,
                  ProxyStatus status = ProxyStatus::NotChecked, double time = 0.0)
{
    ProxyServer entry = test::LoopbackProxy(std::move(type), port);
    entry.status = status;
    entry.time = time;
    return entry;
}

class CheckRunTest : public testing::Test {
protected:
    // The default is four threads with all three automatic actions off. Tests that need actions
    // call SetOptions again after adding entries.
    CheckRunTest() { SetOptions(4, false, false, false); }

    // bestCount is always 2, so an automatic best-selection ticks at most two entries.
    void SetOptions(std::uint32_t threads, bool autoDelete, bool autoBrowser, bool autoBest)
    {
        CheckOptions options;
        options.threads = threads;
        options.connectTimeoutMs = test::kConnectMs;
        options.checkTimeoutMs = test::kCheckMs;
        options.autoDeleteNotWorking = autoDelete;
        options.autoSetBrowserProxy = autoBrowser;
        options.autoSelectBest = autoBest;
        options.bestCount = 2;
        // Each call replaces both the options and the check set.
        doc.SetCheckOptions(options, test::TestCheckSet());
    }
    void Add(const ProxyServer& entry)
    {
        ASSERT_TRUE(doc.Store().AddLoaded(entry));
        view.Take(); // the setting up is not the run
    }
    // Reads the store in list order until GetAt reports no entry at the index.
    std::vector<ProxyServer> Entries() const
    {
        std::vector<ProxyServer> entries;
        ProxyServer entry;
        for (std::size_t i = 0; doc.Store().GetAt(i, entry); ++i)
            entries.push_back(entry);
        return entries;
    }

    // Declared before view: members are built in declaration order, so the store already exists
    // when view is made from it.
    CTessivalDoc doc;
    RecordingMonitor monitor;
    // Told from the run's threads too: the store's lock keeps its calls in one line.
    test::RecordingStoreObserver view{doc.Store()};
};

TEST_F(CheckRunTest, ChecksEveryEntryWritesBackAndRunsTheActionsInOrder)
{
    // This silent SOCKS4 peer is still expected to be reported as available and counted as
    // working.
    LoopbackPeer socks4(Silent);
    LoopbackPeer socks5(Socks5NoAuth);
    LoopbackPeer http(HttpAnswer("HTTP/1.1 200 OK\r\n\r\n<p>tessival-verified</p>"));
    LoopbackPeer unmatched(HttpAnswer("HTTP/1.1 200 OK\r\n\r\nsomething else"));
    const std::uint16_t closed = test::RefusedLoopbackPort();
    Add(Entry("SOCKS4", socks4.Port()));
    // The lower-case type is still checked, and the entry is expected to be available. Its old
    // NotConnected status and 4.0 time get overwritten.
    Add(Entry("socks5", socks5.Port(), ProxyStatus::NotConnected, 4.0));
    Add(Entry("HTTP", http.Port()));
    // Saved as Working, this entry fails on its body, so the auto-delete removes it.
    Add(Entry("HTTP", unmatched.Port(), ProxyStatus::Working, 0.2));
    Add(Entry("SOCKS5", closed));
    // No probe for this type: it counts as failed and keeps its status and time.
    Add(Entry("GOPHER", 70, ProxyStatus::Working, 3.0));
    // The actions are turned on after the entries are added. Add's view.Take() has already run, so
    // no set-up change is recorded as part of the run.
    SetOptions(4, true, true, true);
    RecordingBrowser browser(doc);

    // The three working entries are the SOCKS4, socks5 and first HTTP ones. The three failed ones
    // are unmatched, closed and GOPHER.
    const CheckRunResult result = StartCheckRun(doc, ProxyFilter::All, monitor, &browser);

    ASSERT_TRUE(result.started);
    EXPECT_FALSE(monitor.showModalTimedOut);
    EXPECT_EQ(result.items, 6u);
    EXPECT_EQ(result.checked, 6u);
    EXPECT_EQ(result.working, 3u);
    EXPECT_EQ(result.failed, 3u);
    EXPECT_EQ(monitor.title, "Checking Proxy Servers");
    EXPECT_EQ(monitor.threadCount, 4);
    EXPECT_EQ(monitor.rangeLow, 0u);
    // The monitor's range runs from 0 to the six items.
    EXPECT_EQ(monitor.rangeHigh, 6u);
    EXPECT_EQ(monitor.completed, 6u);
    EXPECT_EQ(monitor.succeeded, 3u);
    EXPECT_EQ(monitor.failed, 3u);
    EXPECT_EQ(monitor.closes, 1);

    const auto text = [](const char* type, std::uint16_t port) {
        return "127.0.0.1:" + std::to_string(port) + "@" + type;
    };
    // Workers finish in no fixed order, so the lines are compared as a multiset: each start and
    // end line must appear once.
    const std::multiset<std::string> expectedInfo = {
        "Starting to Check Proxy Server: " + text("SOCKS4", socks4.Port()),
        "Proxy Server: " + text("SOCKS4", socks4.Port()) + " available",
        "Starting to Check Proxy Server: " + text("socks5", socks5.Port()),
        "Proxy Server: " + text("socks5", socks5.Port()) + " available",
        "Starting to Check Proxy Server: " + text("HTTP", http.Port()),
        "Proxy Server: " + text("HTTP", http.Port()) + " available",
        "Starting to Check Proxy Server: " + text("HTTP", unmatched.Port()),
        "Proxy Server: " + text("HTTP", unmatched.Port()) + " unavailable",
        "Starting to Check Proxy Server: " + text("SOCKS5", closed),
        "Proxy Server: " + text("SOCKS5", closed) + " unavailable",
        "Starting to Check Proxy Server: " + text("GOPHER", 70),
        "Proxy Server: " + text("GOPHER", 70) + " unavailable",
    };
    const std::vector<std::string> info = monitor.InfoLines();
    EXPECT_EQ(std::multiset<std::string>(info.begin(), info.end()), expectedInfo);
    // There is one thread line per item, each naming a worker index below the four threads and the
    // entry's address.
    const auto threadLines = monitor.ThreadLines();
    EXPECT_EQ(threadLines.size(), 6u);
    EXPECT_TRUE(std::ranges::all_of(threadLines, [](const auto& line) {
        return line.first >= 0 && line.first < 4 && line.second.starts_with("127.0.0.1:");
    }));

    // Not working entries removed first, then the browser offered the one working HTTP proxy,
    // then the best two ticked.
    ASSERT_EQ(browser.calls.size(), 1u);
    // The offered text is address and port only, without the "@type" suffix the log lines use.
    EXPECT_EQ(browser.calls[0].proxy, "127.0.0.1:" + std::to_string(http.Port()));
    // Four entries remain: the six minus the unmatched and closed ones. GOPHER stays because its
    // status is still Working. No entry is ticked yet, so the offer came after deletion and before
    // best-selection.
    EXPECT_EQ(browser.calls[0].listCount, 4u);
    EXPECT_EQ(browser.calls[0].ticked, 0u);
    // The browser refused the offer by returning false, yet the result still names the proxy that
    // was offered.
    EXPECT_EQ(result.browserProxy, browser.calls[0].proxy);

    // Four entries survive, all Working, but GOPHER keeps its status only because it was never
    // probed.
    const std::vector<ProxyServer> entries = Entries();
    ASSERT_EQ(entries.size(), 4u);
    for (const ProxyServer& entry : entries) {
        SCOPED_TRACE(entry.type);
        EXPECT_EQ(entry.status, ProxyStatus::Working);
        // GOPHER keeps its saved time of 3.0 and is not ticked. The two ticked entries are among
        // the three that were probed.
        if (entry.type == "GOPHER") {
            EXPECT_EQ(entry.time, 3.0);
            EXPECT_EQ(entry.ticked, 0);
        } else {
            // Probed entries get a fresh loopback time, well under a second.
            EXPECT_LT(entry.time, 1.0);
        }
    }
    EXPECT_EQ(doc.Store().CountTicked(), 2u);
    // Sorting by result puts the unprobed GOPHER entry, with its old 3.0 time, last.
    EXPECT_EQ(entries.back().type, "GOPHER"); // sorted by result for the ticking
    EXPECT_FALSE(view.calls.empty());         // the view is told of the run's changes
}

// All actions stay off, so failed entries remain in the list with new statuses.
TEST_F(CheckRunTest, WritesResultsBackWithoutActions)
{
    LoopbackPeer unmatched(HttpAnswer("HTTP/1.1 200 OK\r\n\r\nsomething else"));
    const std::uint16_t closed = test::RefusedLoopbackPort();
    Add(Entry("HTTP", unmatched.Port(), ProxyStatus::Working, 0.2));
    Add(Entry("SOCKS4", closed, ProxyStatus::Working, 0.7));
    RecordingBrowser browser(doc);

    // The Working filter selects both entries, because both were saved as Working.
    const CheckRunResult result = StartCheckRun(doc, ProxyFilter::Working, monitor, &browser);

    ASSERT_TRUE(result.started);
    const std::vector<ProxyServer> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    // Only the statuses change. Both failed entries keep their times, 0.2 and 0.7.
    EXPECT_EQ(entries[0].status, ProxyStatus::NotMatched);
    EXPECT_EQ(entries[0].time, 0.2);
    EXPECT_EQ(entries[1].status, ProxyStatus::NotConnected);
    EXPECT_EQ(entries[1].time, 0.7);
    // autoSetBrowserProxy is off, so nothing is offered and the result's proxy text is empty.
    EXPECT_TRUE(browser.calls.empty());
    EXPECT_EQ(result.browserProxy, "");
    EXPECT_FALSE(view.calls.empty()); // the view is told of the run's changes
}

// Only the chosen positions are checked; one past the list's end is left out.
TEST_F(CheckRunTest, ChecksOnlyTheChosenPositions)
{
    // All three entries point at a refused port and are saved as Working. Any entry that was
    // checked therefore loses that status.
    const std::uint16_t closed = test::RefusedLoopbackPort();
    for (const char* type : {"SOCKS4", "SOCKS5", "HTTP"})
        Add(Entry(type, closed, ProxyStatus::Working, 0.5));

    // Trace of {2, 7, 0, 2}: 7 lies beyond the three entries and is dropped, and the second 2
    // repeats the first. That leaves positions 2 and 0, so two items are checked.
    const CheckRunResult result = StartCheckRunAt(doc, {2, 7, 0, 2}, monitor, nullptr);

    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.items, 2u);
    const std::vector<ProxyServer> entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_NE(entries[0].status, ProxyStatus::Working);
    EXPECT_EQ(entries[1].status, ProxyStatus::Working); // not chosen
    EXPECT_NE(entries[2].status, ProxyStatus::Working);
}

TEST_F(CheckRunTest, DoesNotStartWithoutWorkOrUsableSettings)
{
    // Port 1 and NotConnected. A run that did start would make the auto-delete below remove this
    // entry.
    Add(Entry("SOCKS4", 1, ProxyStatus::NotConnected, 0.5));
    struct Case {
        const char* name;
        ProxyFilter filter;
        std::uint32_t threads;
        const char* httpUrl;
    };
    // Each case alone must stop the run from starting. Threads and URL are set on every pass, so
    // earlier cases leave no trace.
    for (const Case c :
         {Case{"no working entry", ProxyFilter::Working, 4, "http://v.test/"},
          Case{"filter outside 0 to 2", static_cast<ProxyFilter>(7), 4, "http://v.test/"},
          Case{"thread count 0", ProxyFilter::All, 0, "http://v.test/"},
          Case{"verify URL with port 0", ProxyFilter::All, 4, "http://v.test:0/"}}) {
        SCOPED_TRACE(c.name);
        CheckOptions options = doc.GetCheckOptions();
        options.threads = c.threads;
        // Auto-delete is turned on so that any run that did start would shrink the list. The Count
        // check then catches it.
        options.autoDeleteNotWorking = 1;
        ActiveCheckSet checks = doc.ActiveChecks();
        checks.httpVerifyUrl = c.httpUrl;
        doc.SetCheckOptions(options, checks);
        // A fresh monitor for each case, so a ShowModal call from any single case would show.
        RecordingMonitor unused;
        const CheckRunResult result = StartCheckRun(doc, c.filter, unused, nullptr);
        EXPECT_FALSE(result.started);
        EXPECT_EQ(unused.showModalCalls, 0);
        ASSERT_EQ(doc.Store().Count(), 1u);
        EXPECT_EQ(Entries()[0].status, ProxyStatus::NotConnected);
        // Nothing reaches the observer when the run is refused.
        EXPECT_TRUE(view.calls.empty());
    }
}

TEST_F(CheckRunTest, StopLeavesUntakenEntriesAloneButTheActionsStillRun)
{
    // A Working entry and a NotMatched one, both on low ports and checked by a single thread.
    Add(Entry("SOCKS4", 1, ProxyStatus::Working, 0.5));
    Add(Entry("SOCKS4", 2, ProxyStatus::NotMatched, 0.0));
    SetOptions(1, true, false, false);
    // With Stop already set, no worker takes an item, so no entry is checked.
    monitor.stop = true; // pressed before any worker took an item

    const CheckRunResult result = StartCheckRun(doc, ProxyFilter::All, monitor, nullptr);

    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.checked, 0u);
    const std::vector<ProxyServer> entries = Entries();
    // Although nothing was checked, the auto-delete still removes the NotMatched entry. The
    // Working entry keeps its port and its time of 0.5.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].port, 1);
    EXPECT_EQ(entries[0].time, 0.5);
    EXPECT_FALSE(view.calls.empty()); // the view is told of the run's changes
}

TEST_F(CheckRunTest, OnlyOneRunAtATime)
{
    // The silent peer keeps the outer run open while onShow tries a second run.
    LoopbackPeer socks4(Silent);
    Add(Entry("SOCKS4", socks4.Port()));
    CheckRunResult inner;
    RecordingMonitor innerMonitor;
    // onShow runs while the outer run's window is up, so the run is active and the second
    // StartCheckRun must be refused.
    monitor.onShow = [&] {
        EXPECT_TRUE(doc.Runs().Active());
        inner = StartCheckRun(doc, ProxyFilter::All, innerMonitor, nullptr);
    };
    const CheckRunResult outer = StartCheckRun(doc, ProxyFilter::All, monitor, nullptr);
    EXPECT_TRUE(outer.started);
    EXPECT_FALSE(inner.started);
    EXPECT_EQ(innerMonitor.showModalCalls, 0);
    // Once the outer run returns, the document no longer reports an active run.
    EXPECT_FALSE(doc.Runs().Active());
}

} // namespace
} // namespace tessival
