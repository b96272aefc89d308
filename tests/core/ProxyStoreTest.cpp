/*
 * Checks that ProxyStore tells its observers about each edit as an AboutToChange/Changed pair
 * whose kind, first row and count match what really happened to the list. Each test fills a store
 * with numbered HTTP entries and attaches a RecordingStoreObserver, which turns each change into
 * text such as "insert 5+1". Where the rows themselves matter, it also attaches a ContentObserver,
 * which snapshots the whole list on both halves of the pair and compares them. Further tests cover
 * many removals collapsing into one reset, a deferred block of saved bytes that is read only when
 * counted or watched, and RunResults batching writes from several threads.
 */
#include "core/ProxyStore.h"

#include "core/AppState.h"
#include "core/ListFiles.h"
#include "core/RunResults.h"
#include "core/TokenWriter.h"
#include "support/ProxyText.h"
#include "support/RecordingStoreObserver.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tessival {
namespace {

using test::Describe;
using test::MakeProxy;
using Calls = std::vector<std::string>;
using Rows = std::vector<std::string>;

std::string Dotted(int i)
{
    return "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

// An HTTP entry on port 80 at Dotted(i), so an equal i gives an equal key and a different i gives
// a different key. Status and time are set after MakeProxy.
ProxyServer Numbered(int i, ProxyStatus status = ProxyStatus::NotChecked, double time = 0.0)
{
    ProxyServer entry = MakeProxy("HTTP", Dotted(i), 80);
    entry.status = status;
    entry.time = time;
    return entry;
}

// Reads the whole list at both halves of every change and checks that what changed is what
// the change says: rows outside an insert, a removal or a value change stay as they were, and
// a sort keeps every entry.
class ContentObserver final : public ProxyStoreObserver {
public:
    explicit ContentObserver(ProxyStore& store)
        : store_(store)
    {
        store_.AddObserver(this);
    }
    ~ContentObserver() override { store_.RemoveObserver(this); }

    // Taken before the store changes, so Changed can compare the old list with the new one.
    void AboutToChange(const ListChange&) override { before_ = Describe(store_.Snapshot()); }

    // For "insert 5+1" on five rows, rows 0 to 4 must match and the second check compares zero
    // rows. For "remove 2+1", after-rows 2 and 3 must equal before-rows 3 and 4.
    void Changed(const ListChange& change) override
    {
        const Rows after = Describe(store_.Snapshot());
        const auto first = static_cast<std::ptrdiff_t>(change.first);
        const auto count = static_cast<std::ptrdiff_t>(change.count);
        switch (change.kind) {
        case ListChange::Kind::Insert:
            ExpectSame(before_, 0, first, after, 0);
            ExpectSame(before_, first, static_cast<std::ptrdiff_t>(before_.size()) - first, after,
                       first + count);
            break;
        case ListChange::Kind::Remove:
            ExpectSame(after, 0, first, before_, 0);
            ExpectSame(after, first, static_cast<std::ptrdiff_t>(after.size()) - first, before_,
                       first + count);
            break;
        case ListChange::Kind::Values:
            ASSERT_EQ(after.size(), before_.size());
            ExpectSame(before_, 0, first, after, 0);
            ExpectSame(before_, first + count,
                       static_cast<std::ptrdiff_t>(before_.size()) - first - count, after,
                       first + count);
            break;
        case ListChange::Kind::Move: {
            Rows a = before_;
            Rows b = after;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b);
            break;
        }
        case ListChange::Kind::Reset:
            break;
        }
        // Counted only after the checks, so an early return from a failed ASSERT_EQ also shows up
        // as a count that falls short of the told calls.
        ++changes;
    }

    int changes = 0;

private:
    // A failed ASSERT in this void helper returns from the helper only. The bound checks keep the
    // slice from reading past the end of either list.
    static void ExpectSame(const Rows& a, std::ptrdiff_t from, std::ptrdiff_t count, const Rows& b,
                           std::ptrdiff_t at)
    {
        ASSERT_LE(from + count, static_cast<std::ptrdiff_t>(a.size()));
        ASSERT_LE(at + count, static_cast<std::ptrdiff_t>(b.size()));
        EXPECT_EQ(Rows(a.begin() + from, a.begin() + from + count),
                  Rows(b.begin() + at, b.begin() + at + count));
    }

    ProxyStore& store_;
    Rows before_;
};

TEST(ProxyStore, EachKindOfChangeIsToldAsAPairThatMatchesTheList)
{
    struct Case {
        const char* name;
        std::function<void(ProxyStore&)> change;
        Calls told;
    };
    // Rows 3 and 1 get results and the unheld entry 99 is skipped, so 2 is returned. Both rows are
    // told as one span, values 1+3, with the unchanged row 2 inside it.
    const auto results = [](ProxyStore& store) {
        const std::vector<ProxyServer> records = {Numbered(3, ProxyStatus::Working, 0.5),
                                                  Numbered(99, ProxyStatus::Working, 0.1),
                                                  Numbered(1, ProxyStatus::NotConnected)};
        EXPECT_EQ(store.UpdateResults(records), 2u);
    };
    // Entry 2 is already held and the second 7 repeats one from the same batch, so only 7 and 8 go
    // in. They are told as one insert at rows 5 and 6.
    const auto found = [](ProxyStore& store) {
        const std::vector<ProxyServer> entries = {Numbered(7), Numbered(2), Numbered(8),
                                                  Numbered(7)};
        EXPECT_EQ(store.AddNew(entries), (std::vector<bool>{true, false, true, false}));
    };
    const Case cases[] = {
        {"insert one", [](ProxyStore& s) { s.AddNew(Numbered(5)); }, {"insert 5+1"}},
        {"insert a key held", [](ProxyStore& s) { s.AddNew(Numbered(2)); }, {}},
        {"remove one", [](ProxyStore& s) { s.RemoveAt(2); }, {"remove 2+1"}},
        {"remove past the end", [](ProxyStore& s) { s.RemoveAt(5); }, {}},
        {"remove in ranges, from the back",
         [](ProxyStore& s) {
             // As the told calls show, rows 1 and 3 match. They are removed back to front, so the
             // first removal does not shift the row of the second.
             s.RemoveIf([](const ProxyServer& e) { return e.address % 2 == 0 || e.port == 1; });
         },
         {"remove 3+1", "remove 1+1"}},
        {"remove not working",
         [](ProxyStore& s) {
             // Row 2 becomes Working, so the not-working rows form the runs 3–4 and 0–1. Each run
             // is removed as one range, starting from the back.
             s.UpdateResult(Numbered(2, ProxyStatus::Working, 0.2));
             s.RemoveNotWorking();
         },
         {"values 2+1", "remove 3+2", "remove 0+2"}},
        {"sort",
         [](ProxyStore& s) { s.SortBy(ProxySortKey::Address, SortDirection::Descending); },
         {"move"}},
        {"edit the remark",
         [](ProxyStore& s) { s.Replace(3, MakeProxy("HTTP", Dotted(3), 80, "", "", "r")); },
         {"values 3+1"}},
        {"edit to a key held", [](ProxyStore& s) { s.Replace(3, Numbered(1)); }, {}},
        {"tick", [](ProxyStore& s) { s.SetTicked(4, 1); }, {"values 4+1"}},
        {"batch of results", results, {"values 1+3"}},
        {"found entries", found, {"insert 5+2"}},
        {"tick the fastest",
         [](ProxyStore& s) {
             // The two results land on rows 2 and 4 and are told as one span, 2+3. TickFastest
             // then reorders the list (move) and changes values in rows 0 and 1.
             s.UpdateResults(std::vector{Numbered(4, ProxyStatus::Working, 0.3),
                                         Numbered(2, ProxyStatus::Working, 0.1)});
             s.TickFastest(5);
         },
         {"values 2+3", "move", "values 0+2"}},
        {"retype with a merge",
         [](ProxyStore& s) {
             // The second pair retypes row 0 to the SOCKS4 key just added as row 5. Two rows would
             // then share a key, so one row is removed after a values span over all six rows.
             ProxyServer now = Numbered(3, ProxyStatus::Working, 0.4);
             now.type = "SOCKS5";
             ProxyServer held = MakeProxy("SOCKS4", Dotted(0), 80);
             s.AddNew(held);
             ProxyServer into = Numbered(0);
             into.type = "SOCKS4";
             into.status = ProxyStatus::Working;
             EXPECT_EQ(
                 s.Retype(std::vector{std::pair{Numbered(3), now}, std::pair{Numbered(0), into}}),
                 1u);
         },
         {"insert 5+1", "values 0+6", "remove 0+1"}},
        {"delete all", [](ProxyStore& s) { s.RemoveAll(); }, {"reset"}},
    };
    // Each case starts from a fresh store of five entries. The observers attach after the fill, so
    // the five inserts are not recorded. A changes count equal to the told size shows that each
    // told change came as a full pair.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyStore store;
        for (int i = 0; i < 5; ++i)
            store.AddNew(Numbered(i));
        test::RecordingStoreObserver recorder(store);
        ContentObserver content(store);
        c.change(store);
        EXPECT_EQ(recorder.calls, c.told);
        EXPECT_EQ(content.changes, static_cast<int>(c.told.size()));
    }
}

// Alternating statuses make every not-working entry its own one-row run. Instead of 200 removals,
// the store tells a single reset, and Numbered(1) ends up first.
TEST(ProxyStore, ManyScatteredRemovalsAreToldAsOneReset)
{
    ProxyStore store;
    for (int i = 0; i < 400; ++i)
        store.AddLoaded(Numbered(i, i % 2 ? ProxyStatus::Working : ProxyStatus::NotConnected));
    test::RecordingStoreObserver recorder(store);
    EXPECT_EQ(store.RemoveNotWorking(), 200u);
    EXPECT_EQ(recorder.calls, Calls{"reset"});
    EXPECT_EQ(store.Count(), 200u);
    ProxyServer entry;
    ASSERT_TRUE(store.GetAt(0, entry));
    EXPECT_EQ(Describe(entry), Describe(Numbered(1, ProxyStatus::Working)));
}

TEST(ProxyStore, ADeferredBlockIsReadOnlyWhenAskedForOrWhenWatched)
{
    ProxyList written;
    for (int i = 0; i < 3; ++i)
        written.AddLoaded(Numbered(i));
    std::string bytes;
    {
        // Builds the bytes of a saved three-entry list, as SaveProxies writes them, to serve as
        // the deferred block.
        AppState state;
        state.doc.Store().Assign(written);
        // The block as the settings file holds it.
        TokenWriter out;
        SaveProxies(out, state.doc);
        bytes = std::string(out.Bytes());
    }
    const auto file = std::make_shared<const LargeString>(bytes);

    ProxyStore unwatched;
    // Defer takes a range of the shared buffer. With no observer, the store keeps the range unread
    // until Count needs the rows, and after that Deferred is false.
    unwatched.Defer({file, 0, file->size()});
    EXPECT_TRUE(unwatched.Deferred());
    EXPECT_EQ(unwatched.Count(), 3u);
    EXPECT_FALSE(unwatched.Deferred());

    ProxyStore watched;
    watched.AddNew(Numbered(9));
    test::RecordingStoreObserver recorder(watched);
    // With an observer attached, Defer reads the block at once. It replaces the held Numbered(9)
    // and tells one reset.
    watched.Defer({file, 0, file->size()});
    EXPECT_FALSE(watched.Deferred());
    EXPECT_EQ(recorder.calls, Calls{"reset"});
    EXPECT_EQ(Describe(watched.Snapshot()), Describe(written));
}

TEST(RunResults, ProducersOnSeveralThreadsWriteEveryResultAndEveryFoundEntry)
{
    ProxyStore store;
    constexpr int kHeld = 400;
    for (int i = 0; i < kHeld; ++i)
        store.AddNew(Numbered(i));
    test::RecordingStoreObserver recorder(store);
    RunResults sink(store);
    constexpr int kThreads = 4;
    constexpr int kEach = 100;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread owns the indexes t*100 to t*100+99, so together the threads cover every held
        // row once. The found entries are 400 to 449, and each is queued twice by each thread.
        producers.emplace_back([&sink, t] {
            for (int i = t * kEach; i < (t + 1) * kEach; ++i) {
                sink.SetResult(Numbered(i, ProxyStatus::Working, i / 1000.0));
                // Every producer finds the same new servers: each goes in once.
                sink.QueueFound(Numbered(kHeld + i % 50));
                // Each thread flushes four times, for example at i = 0, 25, 50 and 75 for thread
                // 0.
                if (i % 25 == 0)
                    sink.Flush();
            }
        });
    }
    for (std::thread& producer : producers)
        producer.join();
    sink.Flush();

    ASSERT_EQ(store.Count(), static_cast<std::size_t>(kHeld + 50));
    ProxyServer entry;
    for (int i = 0; i < kHeld; ++i) {
        ASSERT_TRUE(store.GetAt(static_cast<std::size_t>(i), entry));
        EXPECT_EQ(Describe(entry), Describe(Numbered(i, ProxyStatus::Working, i / 1000.0)));
    }
    // One announcement per batch and kind: far fewer than the writes.
    EXPECT_LT(recorder.calls.size(), static_cast<std::size_t>(2 * kThreads * (kEach / 25 + 1) + 2));
    // The bound works out to 2*4*(4+1)+2 = 42 calls, and only values and insert announcements may
    // appear.
    for (const std::string& call : recorder.calls)
        EXPECT_TRUE(call.starts_with("values ") || call.starts_with("insert ")) << call;
    // The final flush above already wrote everything, so another flush has no results left.
    EXPECT_EQ(sink.Flush().results, 0u); // nothing left waiting
}

} // namespace
} // namespace tessival
