// The options beside the settings file on the command line, and what it says about a database
// that cannot be read.
#include "core/SettingsFile.h"
#include "store/StoreDatabase.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tessival {
namespace {

using test::CliResult;
using test::RunCli;

TEST(TrustOptionsCli, SetsShowsAndRefusesOptions)
{
    test::TempDir home;
    const CliResult defaults = RunCli(home.Path(), {"options", "show"});
    ASSERT_EQ(defaults.exitCode, 0) << defaults.err;
    EXPECT_NE(defaults.out.find("check.end-to-end = on\n"), std::string::npos) << defaults.out;

    EXPECT_EQ(RunCli(home.Path(), {"options", "set", "check.end-to-end", "off"}).exitCode, 0);
    EXPECT_EQ(RunCli(home.Path(), {"options", "set", "check.judge-url", "http://127.0.0.1:8899/"})
                  .exitCode,
              0);
    const CliResult shown = RunCli(home.Path(), {"options", "show"});
    EXPECT_NE(shown.out.find("check.end-to-end = off\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("check.judge-url = http://127.0.0.1:8899/\n"), std::string::npos);

    struct Case {
        std::vector<std::string> words;
        int exitCode;
        const char* message;
    };
    const std::vector<Case> refused = {
        {{"options", "set", "check.end-to-end", "maybe"}, 1, "takes on or off"},
        {{"options", "set", "check.judge-url", "judge.test"}, 1, "http:// or https://"},
        {{"options", "set", "check.nothing", "on"}, 1, "no such option"},
        {{"options", "set", "check.country-database", (home / "none.mmdb").string()},
         1,
         "no such file"},
        {{"options", "set", "check.end-to-end"}, 2, "usage"},
        {{"judge", "--listen", "localhost:80"}, 1, "not an IPv4 ADDRESS:PORT"},
        {{"judge", "--listen", "127.0.0.1:99999"}, 1, "not a port"},
    };
    for (const Case& c : refused) {
        const CliResult result = RunCli(home.Path(), c.words);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.words.back();
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // What was refused changed nothing.
    EXPECT_EQ(RunCli(home.Path(), {"options", "show"}).out, shown.out);
}

TEST(TrustOptionsCli, AnUnreadableDatabaseIsKeptAsideWithAWarning)
{
    test::TempDir home;
    home.Write(kStoreFileName, "this is no database, but someone's notes");
    const CliResult set = RunCli(home.Path(), {"options", "set", "check.end-to-end", "off"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_NE(set.err.find("warning: the database"), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("Tessival.db.bad"), std::string::npos) << set.err;
    EXPECT_TRUE(std::filesystem::exists(home / "Tessival.db.bad"));
    // The fresh database holds what was set; the settings file never held it.
    EXPECT_NE(RunCli(home.Path(), {"options", "show"}).out.find("check.end-to-end = off"),
              std::string::npos);
    // `list` of a home without facts reads as it always did.
    const CliResult list = RunCli(home.Path(), {"list"});
    EXPECT_EQ(list.out.find("Reason"), std::string::npos) << list.out;
}

} // namespace
} // namespace tessival
