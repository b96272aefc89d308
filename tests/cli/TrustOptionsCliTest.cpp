// The options beside the settings file on the command line, and what it says about a database
// that cannot be read.
#include "core/SettingsFile.h"
#include "store/EntryFacts.h"
#include "store/OpenStore.h"
#include "support/CliRunner.h"
#include "support/ProxyText.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tessival {
namespace {

using test::CliResult;
using test::RunCli;

// Each RunCli is a separate run of the program against the same home folder, so a value that shows
// up in a later run was stored, not only held in memory. Shown lines are matched with their
// trailing newline, so "= 200" cannot be matched inside a longer value.
TEST(TrustOptionsCli, SetsShowsAndRefusesOptions)
{
    test::TempDir home;
    const CliResult defaults = RunCli(home.Path(), {"options", "show"});
    ASSERT_EQ(defaults.exitCode, 0) << defaults.err;
    EXPECT_NE(defaults.out.find("check.end-to-end = on\n"), std::string::npos) << defaults.out;
    EXPECT_NE(defaults.out.find("check.target-status = 200\n"), std::string::npos) << defaults.out;

    EXPECT_EQ(RunCli(home.Path(), {"options", "set", "check.end-to-end", "off"}).exitCode, 0);
    EXPECT_EQ(RunCli(home.Path(), {"options", "set", "check.judge-url", "http://127.0.0.1:8899/"})
                  .exitCode,
              0);
    EXPECT_EQ(
        RunCli(home.Path(), {"options", "set", "check.target-url", "https://127.0.0.1:8443/a"})
            .exitCode,
        0);
    EXPECT_EQ(RunCli(home.Path(), {"options", "set", "check.target-status", "403"}).exitCode, 0);
    // Kept whole so that, after the refusals below, the output can be compared against it byte for
    // byte.
    const CliResult shown = RunCli(home.Path(), {"options", "show"});
    EXPECT_NE(shown.out.find("check.end-to-end = off\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("check.judge-url = http://127.0.0.1:8899/\n"), std::string::npos);
    EXPECT_NE(shown.out.find("check.target-url = https://127.0.0.1:8443/a\n"), std::string::npos);
    EXPECT_NE(shown.out.find("check.target-status = 403\n"), std::string::npos);

    // One refused command line: the words after the program name, the exit code expected, and a
    // fragment that must appear on standard error.
    struct Case {
        std::vector<std::string> words;
        int exitCode;
        const char* message;
    };
    // Exit code 1 marks a value that was refused, and 2 a malformed command, here a set with no
    // value. The two file options point at names under the empty home, so neither file exists. 999
    // is above the 599 ceiling and 99999 is above any port.
    const std::vector<Case> refused = {
        {{"options", "set", "check.end-to-end", "maybe"}, 1, "takes on or off"},
        {{"options", "set", "check.judge-url", "judge.test"}, 1, "http:// or https://"},
        {{"options", "set", "check.nothing", "on"}, 1, "no such option"},
        {{"options", "set", "check.country-database", (home / "none.mmdb").string()},
         1,
         "no such file"},
        {{"options", "set", "check.end-to-end"}, 2, "usage"},
        {{"options", "set", "check.target-status", "999"}, 1, "from 100 to 599"},
        {{"options", "set", "check.target-url", "site.test"}, 1, "http:// or https://"},
        {{"options", "set", "check.ca-file", (home / "none.pem").string()}, 1, "no such file"},
        {{"judge", "--listen", "localhost:80"}, 1, "not an IPv4 ADDRESS:PORT"},
        {{"judge", "--listen", "127.0.0.1:99999"}, 1, "not a port"},
    };
    for (const Case& c : refused) {
        const CliResult result = RunCli(home.Path(), c.words);
        // The last word labels a failure; for the usage case it is the option name, since the
        // value is missing.
        EXPECT_EQ(result.exitCode, c.exitCode) << c.words.back();
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // What was refused changed nothing.
    EXPECT_EQ(RunCli(home.Path(), {"options", "show"}).out, shown.out);
}

// A file that is not a database must not stop an unrelated command: the set still exits 0.
TEST(TrustOptionsCli, AnUnreadableDatabaseIsKeptAsideWithAWarning)
{
    test::TempDir home;
    // Written in place of the store file, so the set below finds it when it opens the store.
    home.Write(kStoreFileName, "this is no database, but someone's notes");
    const CliResult set = RunCli(home.Path(), {"options", "set", "check.end-to-end", "off"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    // The warning names where the unreadable file was moved, and that file must exist, so its
    // content is kept rather than overwritten.
    EXPECT_NE(set.err.find("warning: the database"), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("Tessival.db.bad"), std::string::npos) << set.err;
    EXPECT_TRUE(std::filesystem::exists(home / "Tessival.db.bad"));
    // The fresh database holds what was set; the settings file never held it.
    EXPECT_NE(RunCli(home.Path(), {"options", "show"}).out.find("check.end-to-end = off"),
              std::string::npos);
    // `list` of a home without facts reads as it always did.
    const CliResult list = RunCli(home.Path(), {"list"});
    // With no facts stored, the list shows no Reason column.
    EXPECT_EQ(list.out.find("Reason"), std::string::npos) << list.out;
}

// The import is typed, so no entry is marked and the first export runs with no database. Facts are
// then written straight into a store, and both export formats are checked.
TEST(TrustOptionsCli, CsvAndJsonExportsCarryTheFactsOfEachEntry)
{
    test::TempDir home;
    // Typed, so the import marks nothing and creates no database.
    const auto list = home.Write("list.txt", "127.0.0.5:3128@HTTP\n127.0.0.6:1080@SOCKS5\n");
    ASSERT_EQ(RunCli(home.Path(), {"import", list.string()}).exitCode, 0);
    // Before any check: the fields are there, and empty.
    const CliResult unchecked = RunCli(home.Path(), {"export", "-", "--format", "csv"});
    ASSERT_EQ(unchecked.exitCode, 0) << unchecked.err;
    // Nineteen columns: the entry's own fields, then reason through last_checked, then the check
    // statistics.
    EXPECT_EQ(unchecked.out.substr(0, unchecked.out.find('\n')),
              "ticked,type,address,port,user,password,time,status,remark,"
              "reason,anonymity,exit_address,country,last_checked,"
              "checks,success_rate,median_time,last_working,consecutive_failures");
    // The row is matched from the address on, past ticked and type. After the port, user, password
    // and time are empty, status reads not-checked, and the eleven columns from remark to
    // consecutive_failures are all empty.
    EXPECT_NE(unchecked.out.find("127.0.0.5,3128,,,,not-checked,,,,,,,,,,,\n"), std::string::npos)
        << unchecked.out;
    // Exporting read nothing from a store, so no store file was created.
    EXPECT_FALSE(std::filesystem::exists(home / kStoreFileName));

    {
        // The block ends the store's lifetime before the next command opens the same file.
        std::string note;
        auto store = OpenStore(home.Path(), note);
        ASSERT_TRUE(store) << note;
        // Each pair binds facts to an entry by its key. The facts give reason, anonymity, exit
        // address, country and the last check time in Unix seconds, the order the export columns
        // use.
        const std::pair<ProxyServer, EntryFacts> facts[] = {
            {test::MakeProxy("HTTP", "127.0.0.5", 3128),
             {"proxy refused the request (HTTP 403, \"Forbidden\")", "", "", "", 1700000000}},
            {test::MakeProxy("SOCKS5", "127.0.0.6", 1080),
             {"", "elite", "127.0.0.3", "DE", 1700000060}},
        };
        ASSERT_TRUE(WriteEntryFacts(*store, facts));
    }
    const CliResult csv = RunCli(home.Path(), {"export", "-", "--format", "csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    // CSV encloses a field holding a comma or a quote in quotes and doubles each inner quote. The
    // Unix time 1700000000 is written as UTC ISO text, and the five statistics columns after it
    // stay empty.
    EXPECT_NE(csv.out.find(",\"proxy refused the request (HTTP 403, \"\"Forbidden\"\")\",,,,"
                           "2023-11-14T22:13:20Z,,,,,\n"),
              std::string::npos)
        << csv.out;
    // The second entry has no reason, so its field is empty; its time, 60 seconds later, reads one
    // minute later.
    EXPECT_NE(csv.out.find(",,elite,127.0.0.3,DE,2023-11-14T22:14:20Z,,,,,\n"), std::string::npos)
        << csv.out;

    // No --format is given, and the file read back holds JSON.
    ASSERT_EQ(RunCli(home.Path(), {"export", (home / "out.json").string()}).exitCode, 0);
    const std::string json = home.Read("out.json");
    // The first piece uses the delimiter x because its text holds )", which would end a plain raw
    // string. JSON escapes inner quotes with a backslash and writes absent facts as null. It
    // writes checks as the number 0, where the CSV left that column empty.
    EXPECT_NE(json.find(R"x("reason": "proxy refused the request (HTTP 403, \"Forbidden\")", )x"
                        R"("anonymity": null, "exit_address": null, "country": null, )"
                        R"("last_checked": "2023-11-14T22:13:20Z", "checks": 0, )"),
              std::string::npos)
        << json;
    EXPECT_NE(
        json.find(R"("reason": null, "anonymity": "elite", "exit_address": "127.0.0.3", )"
                  R"("country": "DE", "last_checked": "2023-11-14T22:14:20Z", "checks": 0, )"),
        std::string::npos)
        << json;
}

} // namespace
} // namespace tessival

namespace tessival {
namespace {

// Import marks an entry "type unknown" when its line carries no usable type, and leaves it
// unmarked when check.detect-type is off.
TEST(TrustOptionsCli, ImportMarksEntriesWithoutATypeUnlessTheOptionIsOff)
{
    test::TempDir home;
    const auto file = home / "list.txt";
    std::ofstream(file) << "1.2.3.4:80\n5.6.7.8:1080@socks5\nsocks4://9.9.9.9:1081\n"
                           "2.3.4.5:3128@XYZ\n";
    const CliResult imported = RunCli(home.Path(), {"import", file.string()});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // Only these three columns, so each row is type, address and reason in aligned columns.
    const CliResult listed = RunCli(home.Path(), {"list", "--columns", "type,address,reason"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The bare line and the one whose marker names no type; not the marked nor the scheme's.
    EXPECT_NE(listed.out.find("HTTP    1.2.3.4       type unknown"), std::string::npos)
        << listed.out;
    // An unknown marker gives the same result as no marker: HTTP, with the reason set.
    EXPECT_NE(listed.out.find("HTTP    2.3.4.5       type unknown"), std::string::npos)
        << listed.out;
    // The newline right after the address shows that the reason column is empty for a typed entry.
    EXPECT_NE(listed.out.find("SOCKS5  5.6.7.8\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("SOCKS4  9.9.9.9\n"), std::string::npos) << listed.out;

    // A second home, so the option is off before the same file is imported.
    test::TempDir off;
    ASSERT_EQ(RunCli(off.Path(), {"options", "set", "check.detect-type", "off"}).exitCode, 0);
    EXPECT_NE(RunCli(off.Path(), {"options", "show"}).out.find("check.detect-type = off\n"),
              std::string::npos);
    ASSERT_EQ(RunCli(off.Path(), {"import", file.string()}).exitCode, 0);
    const CliResult plain = RunCli(off.Path(), {"list", "--columns", "type,address,reason"});
    EXPECT_EQ(plain.out.find("type unknown"), std::string::npos) << plain.out;
}

} // namespace
} // namespace tessival

namespace tessival {
namespace {

// Counts overlapping matches, since each search restarts one character past the last hit: "aa"
// occurs twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(TrustOptionsCli, ATypedImportSettlesEntriesMarkedTypeUnknown)
{
    test::TempDir home;
    const auto bare = home.Write("bare.txt", "socks5://3.4.5.6:82\n1.2.3.4:80\n2.3.4.5:81\n"
                                             "3.4.5.6:82\n");
    ASSERT_EQ(RunCli(home.Path(), {"import", bare.string()}).exitCode, 0);
    // A check as the default type failed on the first: its status and reason are stale now.
    ProxyServer failed;
    {
        auto state = test::SavedState(home.Path());
        ASSERT_TRUE(state->doc.Store().GetAt(1, failed));
        failed.status = ProxyStatus::NotConnected;
        ASSERT_TRUE(state->doc.Store().UpdateResult(failed));
        ASSERT_TRUE(SaveSettings(home / kSettingsFileName, *state));
        std::string note;
        const auto store = OpenStore(home.Path(), note);
        ASSERT_TRUE(store) << note;
        ASSERT_TRUE(WriteEntryFacts(
            *store, std::vector<std::pair<ProxyServer, EntryFacts>>{
                        {failed, {"no type worked (refused)", "", "", "", 1700000000}}}));
    }
    const CliResult before = RunCli(home.Path(), {"list", "--columns", "type,address,reason"});
    // These are the three bare entries; the scheme-typed one is not marked.
    EXPECT_EQ(Occurrences(before.out, "type unknown"), 3u) << before.out;

    // The same key, a new type, and a type the list holds already for that server.
    const auto typed =
        home.Write("typed.txt", "http://1.2.3.4:80\n2.3.4.5:81@SOCKS4\n3.4.5.6:82@SOCKS5\n");
    const CliResult imported = RunCli(home.Path(), {"import", typed.string()});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, typed.string() + ": 0 new proxy servers, 3 typed\n");
    EXPECT_EQ(imported.err, "");

    const CliResult after = RunCli(home.Path(), {"list", "--columns", "type,address,reason"});
    EXPECT_EQ(after.out.find("type unknown"), std::string::npos) << after.out;
    EXPECT_EQ(after.out.find("refused"), std::string::npos) << after.out;
    const auto state = test::SavedState(home.Path());
    // Listed in list order. Addresses are IPv4 numbers with the first octet in the high byte, so
    // 0x03040506 is 3.4.5.6.
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"SOCKS5", 0x03040506}, {"HTTP", 0x01020304}, {"SOCKS4", 0x02030405}};
    ASSERT_EQ(state->doc.Store().Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ProxyServer entry;
        ASSERT_TRUE(state->doc.Store().GetAt(i, entry));
        EXPECT_EQ(entry.type, expected[i].first) << i;
        EXPECT_EQ(entry.address, expected[i].second) << i;
        // Settling a type also clears the failed status set above.
        EXPECT_EQ(entry.status, ProxyStatus::NotChecked) << i;
    }
    // Settled once: the same lines again are plain duplicates.
    EXPECT_EQ(RunCli(home.Path(), {"import", typed.string()}).out,
              typed.string() + ": 0 new proxy servers\n");
}

} // namespace
} // namespace tessival
