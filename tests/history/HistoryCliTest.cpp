// tessival-cli history and the history options: what they accept and refuse, without a network.
#include "history/CheckHistory.h"
#include "store/OpenStore.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tessival {
namespace {

using test::CliResult;
using test::RunCli;

TEST(HistoryCliTest, EntryNamesAreCheckedAndReadingCreatesNoDatabase)
{
    test::TempDir home;
    struct Case {
        const char* entry;
        int exitCode;
        const char* err;
    };
    const Case cases[] = {
        {"127.0.0.1:3128", 0, ""},
        {"127.0.0.1:3128@socks5", 0, ""},
        {"http://ann:pw@127.0.0.1:3128", 0, ""},
        {"127.0.0.1", 1, "is not ADDRESS:PORT"},
        {"127.0.0.1:0", 1, "is not ADDRESS:PORT"},
        {"127.0.0.1:3128@GOPHER", 1, "unknown proxy type GOPHER"},
        {"gopher://127.0.0.1:70", 1, "unknown proxy type gopher"},
    };
    for (const Case& c : cases) {
        const CliResult result = RunCli(home.Path(), {"history", c.entry});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.entry << ": " << result.err;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << c.entry << ": " << result.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(result.out, std::string("no checks kept for ") + c.entry + "\n");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(home / kStoreFileName));
}

TEST(HistoryCliTest, ShowsEachTypeAtTheAddressAndClearsOnlyTheOneNamed)
{
    test::TempDir home;
    ProxyServer http;
    http.type = "HTTP";
    http.address = 0x7F000001;
    http.port = 8000;
    ProxyServer socks = http;
    socks.type = "SOCKS5";
    {
        std::string note;
        auto store = OpenStore(home.Path(), note);
        ASSERT_TRUE(store && CreateHistoryTables(*store)) << note;
        HistoryCheck failed;
        failed.checkedAt = 1'700'000'000;
        failed.reason = "timed out connecting";
        HistoryCheck worked = failed;
        worked.status = ProxyStatus::Working;
        worked.seconds = 0.25;
        worked.reason.clear();
        worked.attempt = 1;
        ASSERT_TRUE(AppendHistory(*store, HistoryBatch{{http, failed}, {socks, worked}},
                                  HistoryOptions{}, 1'700'000'000));
    }
    // Not in the list: every type at the address is looked for.
    const CliResult both = RunCli(home.Path(), {"history", "127.0.0.1:8000"});
    ASSERT_EQ(both.exitCode, 0) << both.err;
    EXPECT_NE(both.out.find("127.0.0.1:8000@HTTP: 1 check, working 0/1 (0%), consecutive "
                            "failures 1"),
              std::string::npos)
        << both.out;
    EXPECT_NE(both.out.find("timed out connecting"), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("127.0.0.1:8000@SOCKS5: 1 check, working 1/1 (100%), median 0.25 s, "
                            "last working 2023-11-14 22:13:20 UTC"),
              std::string::npos)
        << both.out;

    const CliResult cleared = RunCli(home.Path(), {"history", "--clear", "127.0.0.1:8000@HTTP"});
    EXPECT_EQ(cleared.out, "127.0.0.1:8000@HTTP: 1 check forgotten\n");
    const CliResult left = RunCli(home.Path(), {"history", "127.0.0.1:8000"});
    EXPECT_EQ(left.out.find("@HTTP"), std::string::npos) << left.out;
    EXPECT_NE(left.out.find("@SOCKS5"), std::string::npos) << left.out;
}

// Entries that differ only by their login each get a heading of their own, which names the
// user and never the password.
TEST(HistoryCliTest, LoginsAtOneAddressHaveHeadingsOfTheirOwn)
{
    test::TempDir home;
    const auto file = home.Write("logins.txt", "http://ann:first@127.0.0.1:8000 "
                                               "http://bob:second@127.0.0.1:8000 "
                                               "http://ann:third@127.0.0.1:8000 127.0.0.1:8000\n");
    ASSERT_EQ(RunCli(home.Path(), {"import", file.string()}).exitCode, 0);
    ProxyServer entry;
    entry.type = "HTTP";
    entry.address = 0x7F000001;
    entry.port = 8000;
    HistoryBatch batch;
    HistoryCheck check;
    check.checkedAt = 1'700'000'000;
    check.reason = "timed out connecting";
    for (const auto& [user, password] : {std::pair{"ann", "first"}, std::pair{"bob", "second"},
                                         std::pair{"ann", "third"}, std::pair{"", ""}}) {
        entry.user = user;
        entry.password = password;
        batch.push_back({entry, check});
    }
    {
        std::string note;
        auto store = OpenStore(home.Path(), note);
        ASSERT_TRUE(store && CreateHistoryTables(*store)) << note;
        ASSERT_TRUE(AppendHistory(*store, batch, HistoryOptions{}, 1'700'000'000));
    }

    const CliResult shown = RunCli(home.Path(), {"history", "127.0.0.1:8000@HTTP"});

    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    std::vector<std::string> headings;
    for (std::size_t at = 0; (at = shown.out.find("127.0.0.1:8000@HTTP", at)) != std::string::npos;
         ++at)
        headings.push_back(shown.out.substr(at, shown.out.find(':', at + 15) - at));
    EXPECT_EQ(headings, (std::vector<std::string>{"127.0.0.1:8000@HTTP user ann (password 1)",
                                                  "127.0.0.1:8000@HTTP user bob",
                                                  "127.0.0.1:8000@HTTP user ann (password 2)",
                                                  "127.0.0.1:8000@HTTP"}))
        << shown.out;
    for (const char* password : {"first", "second", "third"})
        EXPECT_EQ(shown.out.find(password), std::string::npos) << shown.out;
}

TEST(HistoryCliTest, OptionsAreSetShownAndRefusedByTheirRules)
{
    test::TempDir home;
    EXPECT_EQ(RunCli(home.Path(), {"options", "set", "check.retries", "2"}).exitCode, 0);
    EXPECT_EQ(RunCli(home.Path(), {"options", "set", "check.best-by", "reliability"}).exitCode, 0);
    const CliResult refused = RunCli(home.Path(), {"options", "set", "check.retries", "11"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("check.retries takes a whole number from 0 to 10"),
              std::string::npos)
        << refused.err;
    const CliResult shown = RunCli(home.Path(), {"options", "show"});
    EXPECT_NE(shown.out.find("check.retries = 2\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("check.best-by = reliability\n"), std::string::npos) << shown.out;
    EXPECT_EQ(RunCli(home.Path(), {"options", "reset", "check.retries"}).exitCode, 0);
    std::string note;
    auto store = OpenStore(home.Path(), note);
    ASSERT_TRUE(store);
    const HistoryOptions kept = LoadHistoryOptions(*store);
    EXPECT_EQ(kept.retries, 1u);
    EXPECT_EQ(kept.bestBy, BestBy::Reliability);
}

} // namespace
} // namespace tessival
