/*
 * Checks CTessivalDoc's edit commands, which refuse rows out of range and keys already held, and
 * tell a store observer about each change they accept. It also checks the ticked-address text and
 * the column texts of a row. Finally, it checks the eight default check resources and how the
 * active http, https and ftp checks are derived from a resource list.
 */
#include "core/TessivalDoc.h"

#include "core/CheckResource.h"
#include "support/ProxyText.h"
#include "support/RecordingStoreObserver.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessival {
namespace {

using test::MakeProxy;
using test::RecordingStoreObserver;

using Calls = std::vector<std::string>;

TEST(TessivalDoc, OperationsTellTheViewExactlyWhatChanged)
{
    CTessivalDoc doc;
    {
        // The observer lives in this block. Leaving the block unregisters it, which the final add
        // after the block relies on.
        RecordingStoreObserver view(doc.Store());

        EXPECT_TRUE(doc.AddAndShow(MakeProxy("HTTP", "10.0.0.1", 80)));
        EXPECT_TRUE(doc.AddAndShow(MakeProxy("HTTP", "10.0.0.2", 80)));
        // Same key as row 0, so the add is refused and nothing is told.
        EXPECT_FALSE(doc.AddAndShow(MakeProxy("HTTP", "10.0.0.1", 80)));
        EXPECT_EQ(view.Take(), (Calls{"insert 0+1", "insert 1+1"}));

        EXPECT_TRUE(doc.EditAt(1, MakeProxy("HTTP", "10.0.0.2", 80, "", "", "new remark")));
        // This would give row 1 the key of row 0, so it is refused. The next call names a row that
        // does not exist.
        EXPECT_FALSE(doc.EditAt(1, MakeProxy("HTTP", "10.0.0.1", 80)));
        EXPECT_FALSE(doc.EditAt(2, MakeProxy("HTTP", "10.0.0.9", 80)));
        EXPECT_EQ(view.Take(), Calls{"values 1+1"});

        EXPECT_TRUE(doc.SetTickedAt(0, 1));
        EXPECT_FALSE(doc.SetTickedAt(2, 1));
        EXPECT_EQ(view.Take(), Calls{"values 0+1"});
        EXPECT_EQ(doc.CountTickedProxies(), 1u);

        doc.SortByColumn(1, SortDirection::Descending);
        EXPECT_EQ(test::KeyTexts(doc.Store().Snapshot()),
                  (std::vector<std::string>{"HTTP 10.0.0.2 80", "HTTP 10.0.0.1 80"}));
        doc.SortByColumn(7, SortDirection::Ascending); // no such column: nothing changes
        doc.SortByColumn(-1, SortDirection::Ascending);
        EXPECT_EQ(test::KeyTexts(doc.Store().Snapshot()),
                  (std::vector<std::string>{"HTTP 10.0.0.2 80", "HTTP 10.0.0.1 80"}));
        // Only the first sort is told, as a single move.
        EXPECT_EQ(view.Take(), Calls{"move"});

        EXPECT_TRUE(doc.DeleteAt(0));
        EXPECT_FALSE(doc.DeleteAt(1));
        EXPECT_EQ(view.Take(), Calls{"remove 0+1"});

        ProxyServer working = MakeProxy("SOCKS5", "10.0.0.3", 1080);
        doc.AddAndShow(working);
        working.status = ProxyStatus::Working;
        doc.Store().UpdateResult(working);
        EXPECT_EQ(view.Take(), (Calls{"insert 1+1", "values 1+1"}));
        // Only row 0 is not working, so it is removed as remove 0+1. DeleteAllProxies then tells a
        // single reset.
        doc.DeleteNotWorking();
        EXPECT_EQ(test::KeyTexts(doc.Store().Snapshot()),
                  std::vector<std::string>{"SOCKS5 10.0.0.3 1080"});
        doc.DeleteAllProxies();
        EXPECT_EQ(doc.Store().Count(), 0u);
        EXPECT_EQ(view.Take(), (Calls{"remove 0+1", "reset"}));
    }
    EXPECT_TRUE(doc.AddAndShow(MakeProxy("HTTP", "10.0.0.1", 80))); // no observer left: no call
}

TEST(TessivalDoc, TickedAddressIsDottedAddressColonPort)
{
    CTessivalDoc doc;
    doc.AddAndShow(MakeProxy("HTTP", "10.0.0.1", 8080));
    doc.AddAndShow(MakeProxy("SOCKS5", "192.168.0.1", 3128, "user", "pw"));
    std::string text = "unchanged";
    // The index counts ticked entries only. With none ticked, the call fails and leaves the text
    // as it was.
    EXPECT_FALSE(doc.GetTickedAddress(0, text));
    EXPECT_EQ(text, "unchanged");
    doc.SetTickedAt(1, 1);
    // Ticked index 0 is row 1. The text carries neither the type nor the user or password.
    ASSERT_TRUE(doc.GetTickedAddress(0, text));
    EXPECT_EQ(text, "192.168.0.1:3128");
    EXPECT_FALSE(doc.GetTickedAddress(1, text));
}

TEST(TessivalDoc, ColumnTextsOfARow)
{
    ProxyServer entry = MakeProxy("HTTPS", "1.2.3.4", 443, "me", "secret word", "a remark");
    const std::vector<std::string> expected = {"HTTPS",       "1.2.3.4",     "443",     "me",
                                               "secret word", "Not Checked", "a remark"};
    // Column 4 shows the password as stored, and column 5 shows the status while the entry is
    // unchecked.
    for (int column = 0; column < kProxyColumnCount; ++column)
        EXPECT_EQ(ProxyColumnText(entry, column), expected[static_cast<std::size_t>(column)]);

    struct Case {
        ProxyStatus status;
        double time;
        const char* text;
    };
    // A Working row shows its time with one decimal, so 0.42 gives 0.4, 12.25 gives 12.2 and 0.05
    // gives 0.1. Other statuses show their name.
    const Case cases[] = {
        {ProxyStatus::Working, 0.42, "0.4"},
        {ProxyStatus::Working, 12.25, "12.2"},
        {ProxyStatus::Working, 0.05, "0.1"},
        {ProxyStatus::NeedPassword, 0, "Need Password"},
        {ProxyStatus::NotMatched, 0, "Not Matched"},
        {ProxyStatus::NotChecked, 0, "Not Checked"},
        {ProxyStatus::NotConnected, 0, "Not Connected"},
    };
    for (const Case& c : cases) {
        entry.status = c.status;
        entry.time = c.time;
        EXPECT_EQ(ProxyColumnText(entry, 5), c.text) << c.time;
    }
    // A status only a foreign file can carry still gives a text, not a crash or an empty cell.
    entry.status = static_cast<ProxyStatus>(77);
    EXPECT_FALSE(ProxyColumnText(entry, 5).empty());
}

TEST(CheckResources, EightDefaultsWithFirstFifthAndSeventhActive)
{
    const auto resources = DefaultCheckResources();
    ASSERT_EQ(resources.size(), 8u);
    const char* const schemes[] = {"http://",  "http://",  "http://", "http://",
                                   "https://", "https://", "ftp://",  "ftp://"};
    const char* const strings[] = {"Microsoft Corporation", "My MSN",
                                   "Intel Corporation",     "Massachusetts Institute of Technology",
                                   "Microsoft Corporation", "IBM United States"};
    for (std::size_t i = 0; i < resources.size(); ++i) {
        EXPECT_TRUE(resources[i].verifyUrl.starts_with(schemes[i])) << i;
        // The active ones are the first http, the first https and the first ftp resource.
        EXPECT_EQ(resources[i].active, (i == 0 || i == 4 || i == 6) ? 1 : 0) << i;
        if (i < 6) {
            EXPECT_EQ(resources[i].verifyString, strings[i]);
        }
    }
    EXPECT_EQ(resources[6].verifyString, "GlobalSCAPE");
    // The eighth carries a user name and a password inside its URL.
    const std::string& eighth = resources[7].verifyUrl;
    const auto at = eighth.find('@');
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(eighth.substr(6, at - 6).find(':'), std::string::npos);
    EXPECT_FALSE(resources[7].verifyString.empty());

    CTessivalDoc doc;
    // A new document derives its active set from these defaults.
    const ActiveCheckSet& active = doc.ActiveChecks();
    EXPECT_EQ(active.httpVerifyUrl, resources[0].verifyUrl);
    EXPECT_EQ(active.httpVerifyString, "Microsoft Corporation");
    EXPECT_EQ(active.httpsVerifyUrl, resources[4].verifyUrl);
    EXPECT_EQ(active.httpsVerifyString, "Microsoft Corporation");
    EXPECT_EQ(active.ftpVerifyUrl, resources[6].verifyUrl);
    EXPECT_EQ(doc.GetCheckOptions(), CheckOptions{});
    EXPECT_EQ(CheckOptions{}.threads, 30u);
    EXPECT_EQ(CheckOptions{}.checkTimeoutMs, 45000u);
    EXPECT_EQ(CheckOptions{}.connectTimeoutMs, 5000u);
    EXPECT_EQ(CheckOptions{}.bestCount, 10u);
}

TEST(CheckResources, LaterActiveResourceOfASchemeWinsAndMissingSchemesStayEmpty)
{
    const std::vector<CheckResource> resources = {
        {"http://a.example/", "A", 1},     {"https://s.example/", "S", 1},
        {"http://b.example/", "B", 0},     {"http://c.example/", "C", 1},
        {"HTTP://upper.example/", "U", 1}, {"ftp://f.example/", "F", 0},
        {"gopher://g.example/", "G", 1},
    };
    const ActiveCheckSet set = DeriveActiveCheckSet(resources);
    EXPECT_EQ(set, (ActiveCheckSet{"http://c.example/", "C", "https://s.example/", "S", ""}));
    // An empty list gives a default-constructed set.
    EXPECT_EQ(DeriveActiveCheckSet({}), ActiveCheckSet{});
}

} // namespace
} // namespace tessival
