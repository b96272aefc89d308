/*
 * Tests the proxy list and the proxy store against fixed cases and against a slow reference model.
 * The fixed tests cover several behaviours: which fields make two entries the same, how adding,
 * replacing and updating treat check results, refusal of out-of-range positions, status filters,
 * the fastest-HTTP pick, sorting by result, ticking the fastest entries, and retyping. LinearModel
 * redoes the list as a vector scanned from the front and sorted by insertion. The random test then
 * drives the list and the model with the same operations and compares their full descriptions
 * after every step. RandomEntry draws from small value sets, and ThroughStore runs store-only
 * policies on a list.
 */
#include "core/ProxyList.h"

#include "core/ProxyStore.h"
#include "support/ProxyText.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <vector>

namespace tessival {
namespace {

using test::Describe;
using test::MakeProxy;

// Takes the entry by value and returns the changed copy, so callers can build an expected or a
// checked entry in one expression without touching the original.
ProxyServer WithResult(ProxyServer entry, ProxyStatus status, double time)
{
    entry.status = status;
    entry.time = time;
    return entry;
}

// The key is type, address, port, user and password; remark, time, status and ticked play no part,
// and text fields are compared case-sensitively.
TEST(ProxyList, KeyIsAddressPortTypeUserPasswordExactly)
{
    ProxyList list;
    const ProxyServer base = MakeProxy("HTTP", "10.0.0.1", 8080, "u", "p", "first");
    ASSERT_TRUE(list.AddNew(base));

    ProxyServer sameKey = base; // differs only outside the key
    sameKey.remark = "other";
    sameKey.time = 1.5;
    sameKey.status = ProxyStatus::Working;
    sameKey.ticked = 1;
    // Both adders refuse an existing key, even when every field outside the key differs.
    EXPECT_FALSE(list.AddNew(sameKey));
    EXPECT_FALSE(list.AddLoaded(sameKey));

    // Each entry changes one key field of base. "http" and "U" show that type and user compare
    // case-sensitively, and the empty user and empty password count as values of their own.
    const std::vector<ProxyServer> distinct = {
        MakeProxy("HTTPS", "10.0.0.1", 8080, "u", "p"),
        MakeProxy("http", "10.0.0.1", 8080, "u", "p"),
        MakeProxy("HTTP", "10.0.0.2", 8080, "u", "p"),
        MakeProxy("HTTP", "10.0.0.1", 8081, "u", "p"),
        MakeProxy("HTTP", "10.0.0.1", 8080, "U", "p"),
        MakeProxy("HTTP", "10.0.0.1", 8080, "u", ""),
        MakeProxy("HTTP", "10.0.0.1", 8080, "", "p"),
    };
    for (const ProxyServer& entry : distinct)
        EXPECT_TRUE(list.AddNew(entry)) << Describe(entry);
    // The seven distinct entries plus base give a count of eight.
    EXPECT_EQ(list.Count(), distinct.size() + 1);

    // Preset to a value Find would never report, so the check proves Find wrote the position.
    std::size_t position = 99;
    ASSERT_TRUE(list.Find(sameKey, &position));
    EXPECT_EQ(position, 0u);
    ASSERT_TRUE(list.Find(distinct.back(), &position));
    // distinct.back() was added seventh after base, so it stands at index 7, which equals
    // distinct.size().
    EXPECT_EQ(position, distinct.size());
    // Find also works without a position pointer; no SOCKS5 entry was ever added.
    EXPECT_FALSE(list.Find(MakeProxy("SOCKS5", "10.0.0.1", 8080, "u", "p")));
}

// AddNew clears ticked, time and status to NotChecked, while AddLoaded stores the entry exactly as
// given.
TEST(ProxyList, AddNewResetsResultAddLoadedKeepsIt)
{
    ProxyList list;
    ProxyServer checked =
        WithResult(MakeProxy("HTTP", "1.2.3.4", 80, "u", "p", "r"), ProxyStatus::Working, 0.25);
    checked.ticked = 1;
    ASSERT_TRUE(list.AddNew(checked));
    ProxyServer loaded = checked;
    // The port changes so the loaded copy has its own key and is not refused as a duplicate.
    loaded.port = 81;
    ASSERT_TRUE(list.AddLoaded(loaded));

    ProxyServer out;
    ASSERT_TRUE(list.GetAt(0, out));
    ProxyServer expected = checked;
    expected.ticked = 0;
    expected.time = 0.0;
    expected.status = ProxyStatus::NotChecked;
    EXPECT_EQ(Describe(out), Describe(expected));
    ASSERT_TRUE(list.GetAt(1, out));
    EXPECT_EQ(Describe(out), Describe(loaded));
    // Index 2 is one past the last entry, so GetAt fails.
    EXPECT_FALSE(list.GetAt(2, out));
}

// With an unchanged key, Replace copies only the remark. If the key is held by another entry,
// nothing changes. With a new key, the entry takes all key fields and the caller's time, and its
// tick and status are reset. Any position past the end is refused.
TEST(ProxyList, ReplaceKeepsKeyOrReKeysOrRefuses)
{
    ProxyList list;
    ProxyServer a =
        WithResult(MakeProxy("HTTP", "10.0.0.1", 80, "", "", "a"), ProxyStatus::Working, 0.3);
    a.ticked = 1;
    const ProxyServer b = MakeProxy("HTTP", "10.0.0.2", 80, "", "", "b");
    ASSERT_TRUE(list.AddLoaded(a));
    ASSERT_TRUE(list.AddLoaded(b));

    // Same key: only the remark changes, even if the caller's time and status differ.
    ProxyServer edit = WithResult(a, ProxyStatus::NotConnected, 9.0);
    edit.ticked = 0;
    edit.remark = "renamed";
    // Index 0 already holds this key, so this is the same-key path even though status and time
    // differ.
    ASSERT_TRUE(list.Replace(0, edit));
    ProxyServer out;
    list.GetAt(0, out);
    ProxyServer expected = a;
    expected.remark = "renamed";
    EXPECT_EQ(Describe(out), Describe(expected));

    // A key another entry holds: refused, nothing changes.
    ProxyServer clash = b;
    clash.remark = "clash";
    // b's key sits at index 1, not 0, so taking it would give the list two entries with one key.
    EXPECT_FALSE(list.Replace(0, clash));
    EXPECT_EQ(Describe(list), (std::vector{Describe(expected), Describe(b)}));

    // A new key: ticked cleared, result reset, time taken from the caller.
    ProxyServer rekey = WithResult(a, ProxyStatus::Working, 0.7);
    rekey.port = 3128;
    rekey.user = "new";
    rekey.remark = "moved";
    ASSERT_TRUE(list.Replace(0, rekey));
    list.GetAt(0, out);
    ProxyServer rekeyed = rekey;
    rekeyed.ticked = 0;
    rekeyed.status = ProxyStatus::NotChecked;
    EXPECT_EQ(Describe(out), Describe(rekeyed));
    // The index follows the new key and forgets the old one.
    std::size_t position = 9;
    EXPECT_TRUE(list.Find(rekey, &position));
    EXPECT_EQ(position, 0u);
    // The old key of a is gone from the index, so a can be added again and the count becomes
    // three.
    EXPECT_FALSE(list.Find(a));
    EXPECT_TRUE(list.AddNew(a));

    // Past the end: refused, whether or not the key is new.
    EXPECT_FALSE(list.Replace(list.Count(), MakeProxy("FTP", "9.9.9.9", 21)));
    // b's key exists at index 1, which is not the position asked for, so the call is refused
    // before any bounds matter.
    EXPECT_FALSE(list.Replace(list.Count(), b));
    EXPECT_EQ(list.Count(), 3u);
}

// RemoveAt and SetTicked report false and leave the list untouched for any index at or past Count,
// including index 0 of an empty list.
TEST(ProxyList, PositionalOperationsRefusePastTheEnd)
{
    ProxyList empty;
    EXPECT_FALSE(empty.RemoveAt(0));
    EXPECT_FALSE(empty.SetTicked(0, 1));

    ProxyList list;
    list.AddNew(MakeProxy("HTTP", "1.1.1.1", 1));
    list.AddNew(MakeProxy("HTTP", "1.1.1.2", 1));
    const auto before = Describe(list);
    EXPECT_FALSE(list.RemoveAt(2));
    EXPECT_FALSE(list.SetTicked(2, 1));
    EXPECT_EQ(Describe(list), before);

    ASSERT_TRUE(list.RemoveAt(0));
    // After removing index 0, the former second entry moves to the front.
    EXPECT_EQ(Describe(list), std::vector{before[1]});
}

// Ports 1 to 5 carry Working, NotChecked, Working, NotConnected and NeedPassword. Working selects
// ports 1 and 3, and NotWorking selects every status other than Working, which here is ports 2, 4
// and 5.
TEST(ProxyList, FiltersCountAndFetchByStatusAtTheMoment)
{
    ProxyList list;
    const ProxyStatus statuses[] = {ProxyStatus::Working, ProxyStatus::NotChecked,
                                    ProxyStatus::Working, ProxyStatus::NotConnected,
                                    ProxyStatus::NeedPassword};
    for (std::uint16_t i = 0; i < 5; ++i)
        list.AddLoaded(WithResult(MakeProxy("HTTP", "1.1.1.1", static_cast<std::uint16_t>(i + 1)),
                                  statuses[i], 0.1));
    EXPECT_EQ(list.CountMatching(ProxyFilter::All), 5u);
    EXPECT_EQ(list.CountMatching(ProxyFilter::Working), 2u);
    EXPECT_EQ(list.CountMatching(ProxyFilter::NotWorking), 3u);
    // A number from the settings file that names no filter selects nothing.
    EXPECT_EQ(list.CountMatching(static_cast<ProxyFilter>(3)), 0u);

    struct Case {
        ProxyFilter filter;
        std::size_t n;
        std::optional<std::uint16_t> port;
    };
    // n is zero-based among matching entries in list order. For example, NotWorking n=2 is the
    // third non-working entry, port 5, and n equal to the match count finds nothing.
    const Case cases[] = {
        {ProxyFilter::All, 4, 5},
        {ProxyFilter::All, 5, std::nullopt},
        {ProxyFilter::Working, 0, 1},
        {ProxyFilter::Working, 1, 3},
        {ProxyFilter::Working, 2, std::nullopt},
        {ProxyFilter::NotWorking, 0, 2},
        {ProxyFilter::NotWorking, 2, 5},
        {ProxyFilter::NotWorking, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        ProxyServer out;
        const bool found = list.GetNthMatching(c.n, c.filter, out);
        EXPECT_EQ(found, c.port.has_value()) << static_cast<int>(c.filter) << " n=" << c.n;
        // The port is checked only when the lookup succeeded and a port was expected.
        if (found && c.port) {
            EXPECT_EQ(out.port, *c.port) << static_cast<int>(c.filter) << " n=" << c.n;
        }
    }

    // The answer follows the statuses as they are now.
    list.UpdateResult(WithResult(MakeProxy("HTTP", "1.1.1.1", 2), ProxyStatus::Working, 0.4));
    ProxyServer out;
    ASSERT_TRUE(list.GetNthMatching(1, ProxyFilter::Working, out));
    EXPECT_EQ(out.port, 2);
}

// UpdateResult finds the entry by key and copies in only time and status; the caller's remark is
// ignored and the stored tick survives.
TEST(ProxyList, UpdateResultWritesOnlyTimeAndStatus)
{
    ProxyList list;
    ProxyServer entry = MakeProxy("SOCKS5", "1.2.3.4", 1080, "u", "p", "keep");
    list.AddNew(entry);
    list.SetTicked(0, 1);
    ProxyServer result = WithResult(entry, ProxyStatus::Working, 0.125);
    result.remark = "ignored";
    ASSERT_TRUE(list.UpdateResult(result));
    ProxyServer out;
    list.GetAt(0, out);
    ProxyServer expected = WithResult(entry, ProxyStatus::Working, 0.125);
    expected.ticked = 1;
    EXPECT_EQ(Describe(out), Describe(expected));

    // A different user makes a different key, so no entry matches and nothing is written.
    result.user = "other";
    EXPECT_FALSE(list.UpdateResult(result));
}

// Only entries whose type is exactly "HTTP" and whose status is Working qualify. Among qualifying
// entries the lowest time wins, and an earlier entry wins a tie.
TEST(ProxyList, FindFastestHttpTakesExactTypeWorkingAndEarliestOfEqualTimes)
{
    ProxyList list;
    ProxyServer out;
    EXPECT_FALSE(list.FindFastestHttp(out));

    list.AddLoaded(WithResult(MakeProxy("HTTPS", "1.0.0.1", 1), ProxyStatus::Working, 0.01));
    list.AddLoaded(WithResult(MakeProxy("SOCKS5", "1.0.0.2", 1), ProxyStatus::Working, 0.01));
    list.AddLoaded(WithResult(MakeProxy("http", "1.0.0.3", 1), ProxyStatus::Working, 0.01));
    list.AddLoaded(WithResult(MakeProxy("HTTP", "1.0.0.4", 1), ProxyStatus::NotMatched, 0.01));
    // HTTPS, SOCKS5, lowercase http and a non-working HTTP entry all fail the test, so nothing is
    // found even though their times are the lowest.
    EXPECT_FALSE(list.FindFastestHttp(out));

    list.AddLoaded(
        WithResult(MakeProxy("HTTP", "1.0.0.5", 1, "u", "p", "r"), ProxyStatus::Working, 0.3));
    list.AddLoaded(WithResult(MakeProxy("HTTP", "1.0.0.6", 1), ProxyStatus::Working, 0.2));
    list.AddLoaded(WithResult(MakeProxy("HTTP", "1.0.0.7", 1), ProxyStatus::Working, 0.2));
    list.AddLoaded(WithResult(MakeProxy("HTTP", "1.0.0.8", 1), ProxyStatus::Working, 0.5));
    ASSERT_TRUE(list.FindFastestHttp(out));
    EXPECT_EQ(Describe(out),
              Describe(WithResult(MakeProxy("HTTP", "1.0.0.6", 1), ProxyStatus::Working, 0.2)));
}

// The result key orders by status first and by time within a status. Working entries come first by
// ascending time (0.2 then 0.5), followed by NeedPassword, NotChecked and NotConnected.
TEST(ProxyList, AscendingResultSortPutsWorkingFastestFirstThenByStatus)
{
    ProxyList list;
    list.AddLoaded(WithResult(MakeProxy("HTTP", "1.0.0.1", 1), ProxyStatus::Working, 0.5));
    list.AddLoaded(WithResult(MakeProxy("HTTP", "1.0.0.2", 1), ProxyStatus::NotConnected, 0.0));
    list.AddLoaded(WithResult(MakeProxy("HTTP", "1.0.0.3", 1), ProxyStatus::Working, 0.2));
    list.AddLoaded(WithResult(MakeProxy("HTTP", "1.0.0.4", 1), ProxyStatus::NotChecked, 0.0));
    list.AddLoaded(WithResult(MakeProxy("HTTP", "1.0.0.5", 1), ProxyStatus::NeedPassword, 0.0));
    list.SortBy(ProxySortKey::Result, SortDirection::Ascending);
    EXPECT_EQ(test::KeyTexts(list),
              (std::vector<std::string>{"HTTP 1.0.0.3 1", "HTTP 1.0.0.1 1", "HTTP 1.0.0.5 1",
                                        "HTTP 1.0.0.4 1", "HTTP 1.0.0.2 1"}));
}

// TickFastest sorts the store by result ascending and ticks at most n entries from the front,
// stopping at the first non-working one. Ticks already set elsewhere are left alone.
TEST(ProxyStore, TickFastestTicksLeadingWorkingEntriesAndClearsNothing)
{
    ProxyStore list;
    list.AddLoaded(WithResult(MakeProxy("HTTP", "1.0.0.1", 1), ProxyStatus::NotConnected, 0));
    list.AddLoaded(WithResult(MakeProxy("HTTP", "1.0.0.2", 1), ProxyStatus::Working, 0.9));
    list.AddLoaded(WithResult(MakeProxy("SOCKS4", "1.0.0.3", 1), ProxyStatus::Working, 0.1));
    list.AddLoaded(WithResult(MakeProxy("HTTP", "1.0.0.4", 1), ProxyStatus::NotChecked, 0));
    list.AddLoaded(WithResult(MakeProxy("HTTP", "1.0.0.5", 1), ProxyStatus::Working, 0.4));
    list.SetTicked(0, 1);

    list.TickFastest(10);
    // Sorted, the Working entries are SOCKS4 0.1, HTTP 0.4 and HTTP 0.9. These three are ticked,
    // plus the already-ticked NotConnected entry, for four.
    EXPECT_EQ(list.CountTicked(), 4u);
    ProxyServer out;
    // Any type can be ticked here, and the SOCKS4 entry now leads because of the sort.
    ASSERT_TRUE(list.GetNthTicked(0, out));
    EXPECT_EQ(Describe(out), Describe([] {
                  auto e = WithResult(MakeProxy("SOCKS4", "1.0.0.3", 1), ProxyStatus::Working, 0.1);
                  e.ticked = 1;
                  return e;
              }()));
    ASSERT_TRUE(list.GetNthTicked(3, out));
    EXPECT_EQ(test::MakeProxy("HTTP", "1.0.0.1", 1).address, out.address); // stays ticked
    EXPECT_FALSE(list.GetNthTicked(4, out));

    ProxyStore two;
    for (std::uint16_t port = 1; port <= 3; ++port)
        two.AddLoaded(
            WithResult(MakeProxy("HTTP", "2.0.0.1", port), ProxyStatus::Working, 1.0 / port));
    // Times are 1.0, 0.5 and about 0.33 for ports 1 to 3, so with n=2 ports 3 and 2 are ticked and
    // port 1 ends last and unticked.
    two.TickFastest(2);
    EXPECT_EQ(two.CountTicked(), 2u);
    two.GetAt(2, out);
    EXPECT_EQ(out.port, 1);
    EXPECT_EQ(out.ticked, 0);
}

// The list as a plain sequence walked from the front, with the sort done by insertion, as the
// behaviour was first described; the real list must give the same answers.
class LinearModel {
public:
    // Kept in list order; the tests read and change it directly to mirror positional operations.
    std::vector<ProxyServer> entries;

    // Linear scan using SameKey, so the first entry with the key wins; AddLoaded keeps keys
    // unique, so there is at most one.
    std::optional<std::size_t> Find(const ProxyServer& e) const
    {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (SameKey(entries[i], e))
                return i;
        return std::nullopt;
    }
    bool AddLoaded(const ProxyServer& e)
    {
        if (Find(e))
            return false;
        entries.push_back(e);
        return true;
    }
    bool AddNew(ProxyServer e)
    {
        e.ticked = 0;
        e.time = 0.0;
        e.status = ProxyStatus::NotChecked;
        return AddLoaded(e);
    }
    // The key clash is checked before the bounds, so a key held elsewhere is refused at any
    // position. When the match is at p, only the remark is copied and time and status stay as
    // stored.
    bool Replace(std::size_t p, const ProxyServer& r)
    {
        const auto match = Find(r);
        if (match && *match != p)
            return false;
        if (p >= entries.size())
            return false;
        if (!match) {
            ProxyServer& t = entries[p];
            t.ticked = 0;
            t.type = r.type;
            t.address = r.address;
            t.port = r.port;
            t.user = r.user;
            t.password = r.password;
            t.time = r.time;
            t.status = ProxyStatus::NotChecked;
        }
        entries[p].remark = r.remark;
        return true;
    }
    bool UpdateResult(const ProxyServer& r)
    {
        const auto match = Find(r);
        if (!match)
            return false;
        entries[*match].time = r.time;
        entries[*match].status = r.status;
        return true;
    }
    // Descending swaps the operands instead of negating, so equal values never precede each other
    // in either direction, which keeps ties in place. An unknown key compares as never-before.
    static bool Precedes(const ProxyServer& a, const ProxyServer& b, ProxySortKey key, bool up)
    {
        auto before = [up](const auto& x, const auto& y) { return up ? x < y : y < x; };
        switch (key) {
        case ProxySortKey::Type:
            return before(a.type, b.type);
        case ProxySortKey::Address:
            return before(a.address, b.address);
        case ProxySortKey::Port:
            return before(a.port, b.port);
        case ProxySortKey::User:
            return before(a.user, b.user);
        case ProxySortKey::Password:
            return before(a.password, b.password);
        case ProxySortKey::Result:
            // A lower status wins, and time breaks ties only between equal statuses.
            return before(a.status, b.status) || (a.status == b.status && before(a.time, b.time));
        case ProxySortKey::Remark:
            return before(a.remark, b.remark);
        }
        return false;
    }
    // Each entry is inserted after every sorted entry it does not strictly precede, so ties keep
    // their earlier order. For example, two port-80 entries A then B stay A, B under both
    // directions.
    void SortBy(ProxySortKey key, bool up)
    {
        std::vector<ProxyServer> sorted;
        for (const ProxyServer& e : entries) {
            auto at = sorted.begin();
            while (at != sorted.end() && !Precedes(e, *at, key, up))
                ++at;
            sorted.insert(at, e);
        }
        entries = std::move(sorted);
    }
    // Ticks only a leading run of Working entries after the sort, up to n, and never clears a
    // tick.
    void TickFastest(std::size_t n)
    {
        SortBy(ProxySortKey::Result, true);
        for (std::size_t i = 0; i < n && i < entries.size(); ++i) {
            if (entries[i].status != ProxyStatus::Working)
                break;
            entries[i].ticked = 1;
        }
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const ProxyServer& e : entries)
            lines.push_back(Describe(e));
        return lines;
    }
};

// Few distinct values per field, so keys collide and sort keys tie often.
ProxyServer RandomEntry(std::mt19937& random)
{
    // Picks one element with a uniform index over the whole array.
    auto pick = [&random](auto const& values) {
        return values[std::uniform_int_distribution<std::size_t>(0, std::size(values) - 1)(random)];
    };
    // Lowercase "http" and the empty type check that keys and the HTTP pick compare exactly.
    static const char* const kTypes[] = {"HTTP", "HTTPS", "http", "SOCKS5", ""};
    static const char* const kTexts[] = {"", "a", "B", "a b"};
    static const std::uint32_t kAddresses[] = {1, 0x0A000001, 0xFFFFFFFE, 0x80000000};
    static const std::uint16_t kPorts[] = {80, 8080, 65535};
    // Two times that almost tie check that the time comparison is exact.
    static const double kTimes[] = {0.0, 0.2, 0.5, 0.2000001};
    static const ProxyStatus kStatuses[] = {ProxyStatus::Working, ProxyStatus::NeedPassword,
                                            ProxyStatus::NotMatched, ProxyStatus::NotChecked,
                                            ProxyStatus::NotConnected};
    ProxyServer e;
    e.ticked = pick(std::array{0, 1});
    e.type = pick(kTypes);
    e.address = pick(kAddresses);
    e.port = pick(kPorts);
    e.user = pick(kTexts);
    e.password = pick(std::array{"", "p"});
    e.time = pick(kTimes);
    e.status = pick(kStatuses);
    e.remark = pick(kTexts);
    return e;
}

// The store's own policies, run on the list the random walk has built.
template <typename Policy>
void ThroughStore(ProxyList& list, Policy&& policy)
{
    ProxyStore store;
    store.Assign(std::move(list));
    std::forward<Policy>(policy)(store);
    list = store.Snapshot();
}

TEST(ProxyList, RandomOperationsMatchTheLinearModel)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        ProxyList list;
        LinearModel model;
        // Inclusive of n, so a position of model.entries.size() is drawn and exercises the
        // past-the-end refusals.
        auto upTo = [&random](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n)(random);
        };
        for (int step = 0; step < 400; ++step) {
            const ProxyServer e = RandomEntry(random);
            const std::size_t position = upTo(model.entries.size()); // sometimes past the end
            // Values 0 to 13, where 13 falls to the default case.
            const auto op = upTo(13);
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " +
                         std::to_string(op));
            switch (op) {
            case 0:
            case 1:
                ASSERT_EQ(list.AddNew(e), model.AddNew(e));
                break;
            case 2:
            case 3:
                ASSERT_EQ(list.AddLoaded(e), model.AddLoaded(e));
                break;
            case 4: {
                std::size_t at = 12345;
                const bool found = list.Find(e, &at);
                const auto expected = model.Find(e);
                ASSERT_EQ(found, expected.has_value());
                if (found) {
                    ASSERT_EQ(at, *expected);
                }
                break;
            }
            case 5: {
                ProxyServer r = e;
                // Half the time when the position is valid, the entry's own key is reused so the
                // same-key path runs. Otherwise e may be new or may clash with another entry.
                if (position < model.entries.size() && upTo(1)) { // often keep that entry's key
                    r = model.entries[position];
                    r.remark = e.remark;
                    r.time = e.time;
                }
                ASSERT_EQ(list.Replace(position, r), model.Replace(position, r));
                break;
            }
            case 6:
                ASSERT_EQ(list.UpdateResult(e), model.UpdateResult(e));
                break;
            case 7: {
                // Values 0 to 6 are cast across the seven sort keys the model's switch handles.
                const auto key = static_cast<ProxySortKey>(upTo(6));
                const bool up = upTo(1) == 0;
                list.SortBy(key, up ? SortDirection::Ascending : SortDirection::Descending);
                model.SortBy(key, up);
                break;
            }
            case 8:
                ASSERT_EQ(list.RemoveAt(position), position < model.entries.size());
                if (position < model.entries.size())
                    model.entries.erase(model.entries.begin() + static_cast<long>(position));
                break;
            case 9:
                // Removal of non-working entries runs on a quarter of these draws; the model drops
                // the same entries and keeps the order.
                if (upTo(3) == 0) {
                    ThroughStore(list, [](ProxyStore& store) { store.RemoveNotWorking(); });
                    std::erase_if(model.entries,
                                  [](const auto& x) { return x.status != ProxyStatus::Working; });
                }
                break;
            case 10:
                ASSERT_EQ(list.SetTicked(position, e.ticked), position < model.entries.size());
                if (position < model.entries.size())
                    model.entries[position].ticked = e.ticked;
                break;
            case 11: {
                const std::size_t n = upTo(4);
                ThroughStore(list, [n](ProxyStore& store) { store.TickFastest(n); });
                model.TickFastest(n);
                break;
            }
            case 12: {
                ProxyServer out;
                // Only whether a pick exists is compared: true exactly when some entry has type
                // "HTTP" and status Working.
                ASSERT_EQ(list.FindFastestHttp(out), [&] {
                    for (const auto& x : model.entries)
                        if (x.type == "HTTP" && x.status == ProxyStatus::Working)
                            return true;
                    return false;
                }());
                break;
            }
            default:
                // Clears both on a 1 in 21 chance, so lists usually grow long enough to sort and
                // clash.
                if (upTo(20) == 0) {
                    list.RemoveAll();
                    model.entries.clear();
                }
                break;
            }
            // Comparing full descriptions checks order and every field after every step, not just
            // return values.
            ASSERT_EQ(Describe(list), model.Lines());
        }
        // Every entry left is found where it stands.
        for (std::size_t i = 0; i < model.entries.size(); ++i) {
            std::size_t at = 12345;
            ASSERT_TRUE(list.Find(model.entries[i], &at));
            EXPECT_EQ(at, i);
        }
    }
}

// The sorts run one after another on the same list, so each starts from the last one's order. A
// stable sort must carry ties over, and the model's insertion sort defines that order.
TEST(ProxyList, EverySortKeyBothWaysIsTheStableInsertionOrder)
{
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        LinearModel model;
        ProxyList list;
        const std::size_t size = 1 + random() % 60;
        // AddLoaded refuses duplicate keys, so the loop keeps drawing. The key fields allow
        // 5·4·3·4·2 = 480 combinations, well above the largest size of 60.
        while (model.entries.size() < size) {
            const ProxyServer e = RandomEntry(random);
            list.AddLoaded(e);
            model.AddLoaded(e);
        }
        for (int key = 0; key <= 6; ++key) {
            for (bool up : {true, false}) {
                list.SortBy(static_cast<ProxySortKey>(key),
                            up ? SortDirection::Ascending : SortDirection::Descending);
                model.SortBy(static_cast<ProxySortKey>(key), up);
                ASSERT_EQ(Describe(list), model.Lines())
                    << "round " << round << " key " << key << (up ? " up" : " down");
            }
        }
    }
}

} // namespace
} // namespace tessival

namespace tessival {
namespace {

// Each pair names an old entry and its checked copy. When the new type's key already exists, the
// old entry merges into that entry and disappears; when the new key is free, the entry is retyped
// in place. Same-type changes update only the result, and unknown old entries are ignored.
TEST(ProxyStore, RetypeGivesTheNewTypeOrMergesIntoTheEntryThatHasIt)
{
    ProxyStore list;
    const ProxyServer socks = MakeProxy("SOCKS5", "10.0.0.1", 1080, "", "", "typed");
    const ProxyServer bareSocks = MakeProxy("HTTP", "10.0.0.1", 1080, "", "", "bare");
    const ProxyServer bareHttp = MakeProxy("HTTP", "10.0.0.2", 3128, "", "", "kept remark");
    const ProxyServer twinA = MakeProxy("HTTP", "10.0.0.3", 80);
    const ProxyServer twinB = MakeProxy("HTTPS", "10.0.0.3", 80);
    const ProxyServer other = MakeProxy("FTP", "10.0.0.9", 21);
    // AddNew is used, so every stored entry starts NotChecked with time 0.
    for (const ProxyServer& entry : {socks, bareSocks, bareHttp, twinA, twinB, other})
        ASSERT_TRUE(list.AddNew(entry));

    // Gives a copy the found type and a Working result of 0.4.
    const auto found = [](ProxyServer entry, const char* type) {
        entry.type = type;
        return WithResult(entry, ProxyStatus::Working, 0.4);
    };
    const std::vector<std::pair<ProxyServer, ProxyServer>> changes = {
        {bareSocks, found(bareSocks, "SOCKS5")}, // merges into the typed entry
        {bareHttp, found(bareHttp, "HTTP")},     // same type: only the result
        {twinA, found(twinA, "SOCKS4")},         // both twins find SOCKS4: they become one
        {twinB, found(twinB, "SOCKS4")},
        {MakeProxy("HTTP", "10.0.0.7", 1), found(MakeProxy("HTTP", "10.0.0.7", 1), "SOCKS5")},
    };
    // The expected 2 equals the number of entries that disappear, as the list goes from six
    // entries to four.
    EXPECT_EQ(list.Retype(changes), 2u);

    std::vector<ProxyServer> expected = {
        WithResult(socks, ProxyStatus::Working, 0.4),
        WithResult(bareHttp, ProxyStatus::Working, 0.4),
        found(twinA, "SOCKS4"),
        other,
    };
    EXPECT_EQ(Describe(list.Snapshot()), [&] {
        std::vector<std::string> texts;
        for (const ProxyServer& e : expected)
            texts.push_back(Describe(e));
        return texts;
    }());
    // The index knows the new keys and none of the old ones.
    EXPECT_TRUE(list.Find(found(twinA, "SOCKS4")));
    EXPECT_FALSE(list.Find(bareSocks));
    EXPECT_FALSE(list.Find(twinB));
    // twinA's old HTTP key is free again, so adding it succeeds.
    EXPECT_TRUE(list.AddNew(twinA));
}

} // namespace
} // namespace tessival
