/*
 * Tests the autostart desktop entry that turns "run at startup" on and off for one program folder.
 * QuoteExecArgument and SplitExecLine must turn any folder path into an Exec value and back.
 * WriteRunAtStartup and ReadRunAtStartup create, read and remove the entry. AutostartEntryFile
 * picks the entry's place from XDG_CONFIG_HOME or HOME. The last test hands the written entry to
 * `gio launch` so the desktop's own launcher starts the program. Each fixture test has its own
 * TempDir and keeps its entry inside it.
 */
#include "system/AutostartEntry.h"

#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "system/DesktopExec.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessival {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

TEST(DesktopExec, QuotesEveryReservedCharacterAndDoublesPercent)
{
    EXPECT_EQ(QuoteExecArgument("/opt/a b/tessival"), "\"/opt/a b/tessival\"");
    // Each of quote, backtick, dollar and backslash gets a backslash in front, '%' becomes "%%",
    // and the whole value is wrapped in double quotes.
    EXPECT_EQ(QuoteExecArgument("/x\"y`z$w\\v%u"), "\"/x\\\"y\\`z\\$w\\\\v%%u\"");
}

TEST(DesktopExec, SplitUndoesTheQuotingAndRefusesBrokenValues)
{
    const char* const paths[] = {"/opt/Tessival/tessival", "/home/u/My Tools/tessival",
                                 "/t/\" --evil \"/tessival", "/t/$HOME `id` \\n %f/tessival",
                                 "/t/tab\there/tessival"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // Quoting then splitting must give back exactly one argument equal to the path, whatever
        // blanks, quotes, tabs or shell characters it holds.
        EXPECT_EQ(SplitExecLine(QuoteExecArgument(path)), Arguments{path});
    }
    // Two blanks separate like one, "a b" stays one argument, "%%" becomes '%', and a field code
    // such as "%f" is kept as written.
    EXPECT_EQ(SplitExecLine("prog  \"a b\" c%%d %f"), (Arguments{"prog", "a b", "c%d", "%f"}));
    // An empty line gives an empty list, not a refusal.
    EXPECT_EQ(SplitExecLine(""), Arguments{});
    // An unclosed quote is refused.
    EXPECT_EQ(SplitExecLine("\"open"), std::nullopt);
    // A backslash outside quotes is refused.
    EXPECT_EQ(SplitExecLine("a\\ b"), std::nullopt);
    // Inside quotes, a backslash before a character that is not reserved is refused.
    EXPECT_EQ(SplitExecLine("\"a\\b\""), std::nullopt);
}

class AutostartEntry : public ::testing::Test {
protected:
    test::TempDir dir;
    // The autostart folders do not exist yet, so the first WriteRunAtStartup in each test must
    // create them.
    fs::path entry = dir / "config/autostart/tessival.desktop";
};

TEST_F(AutostartEntry, RoundTripNamesThisCopyOnlyAndRemovalTurnsItOff)
{
    const fs::path folders[] = {"/opt/Tessival", "/home/u/My Tools/Tessival 2", "/t/\" --evil \"x",
                                "/t/back\\slash $HOME 100%"};
    for (const fs::path& folder : folders) {
        SCOPED_TRACE(folder.string());
        // Each pass writes over the entry left by the pass before.
        ASSERT_TRUE(WriteRunAtStartup(true, folder, entry));
        EXPECT_EQ(ReadRunAtStartup(folder, entry), 1);
        // `folder / ""` adds a trailing separator, which must still match the written folder.
        EXPECT_EQ(ReadRunAtStartup(folder / "", entry), 1);
        EXPECT_EQ(ReadRunAtStartup("/opt/Other Copy", entry), 0);
        // The parent folder reads as off, so the match is on the whole folder, not on a prefix of
        // it.
        EXPECT_EQ(ReadRunAtStartup(folder.parent_path(), entry), 0);
    }
    ASSERT_TRUE(WriteRunAtStartup(false, "/opt/Tessival", entry));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(ReadRunAtStartup("/opt/Tessival", entry), 0);
    // Turning off an entry that is already gone still counts as success.
    EXPECT_TRUE(WriteRunAtStartup(false, "/opt/Tessival", entry)) << "already gone is removed";
}

TEST_F(AutostartEntry, EntriesTheDesktopSkipsOrCannotParseReadAsOff)
{
    const std::string exec = "Exec=/opt/Tessival/tessival\n";
    const std::string texts[] = {
        "[Desktop Entry]\nType=Application\n" + exec + "Hidden=true\n",
        "[Desktop Entry]\nType=Application\n" + exec + "X-GNOME-Autostart-enabled=false\n",
        "[Desktop Entry]\nType=Application\nExec=\"/opt/Tessival/tessival\n",
        "[Other Group]\n" + exec,
        "not a key file at all\n",
    };
    fs::create_directories(entry.parent_path());
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Each case truncates and rewrites the same file before it is read.
        std::ofstream(entry) << text;
        EXPECT_EQ(ReadRunAtStartup("/opt/Tessival", entry), 0);
    }
    // The same entry without the skip markers is on, so the cases above fail for their reason.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\n" + exec + "Hidden=false\n";
    EXPECT_EQ(ReadRunAtStartup("/opt/Tessival", entry), 1);
}

TEST_F(AutostartEntry, WriteFailuresAreReported)
{
    // The autostart folder's place is taken by a file.
    fs::create_directories(dir / "blocked");
    std::ofstream(dir / "blocked/autostart") << "x";
    // A plain file stands where the autostart folder would be created.
    EXPECT_FALSE(WriteRunAtStartup(true, "/opt/Tessival", dir / "blocked/autostart/t.desktop"));
    // A desktop entry is UTF-8; a folder name that is not cannot be written into one.
    EXPECT_FALSE(WriteRunAtStartup(true, "/opt/\xff\xfe", entry));
    // A refused write leaves no entry behind.
    EXPECT_FALSE(fs::exists(entry));
    // A folder in the entry's place cannot be removed as an entry.
    fs::create_directories(entry / "child");
    // The entry path is a non-empty folder, so the removal fails and must be reported.
    EXPECT_FALSE(WriteRunAtStartup(false, "/opt/Tessival", entry));
}

TEST_F(AutostartEntry, DefaultFileFollowsXdgConfigHome)
{
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    // The environment is process-wide, so the caller's values are saved here and put back at the
    // end.
    const std::optional<std::string> restoreConfig =
        savedConfig ? std::optional<std::string>(savedConfig) : std::nullopt;
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";

    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    EXPECT_EQ(AutostartEntryFile(), dir / "cfg/autostart/tessival.desktop");
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1); // invalid by the base-directory rules
    EXPECT_EQ(AutostartEntryFile(), dir / "home/.config/autostart/tessival.desktop");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AutostartEntryFile(), dir / "home/.config/autostart/tessival.desktop");

    setenv("HOME", savedHome.c_str(), 1);
    if (restoreConfig)
        setenv("XDG_CONFIG_HOME", restoreConfig->c_str(), 1);
}

// The desktop's own launcher starts exactly this copy's program, with no extra arguments, from
// a folder whose name holds blanks, quotes and shell characters.
TEST_F(AutostartEntry, DesktopLauncherStartsThisCopyWithoutExtraArguments)
{
    // No '%': GLib checks the program's existence on the Exec value before undoing "%%".
    const fs::path folder = dir / "Tessival \"copy\" $HOME `x` \\";
    // The script writes a temporary file and renames it into place, so the polling below never
    // reads a half-written record.
    const fs::path record = dir / "launched.txt";
    fs::create_directories(folder);
    const fs::path program = folder / "tessival";
    // The script records `$0`, its own path as started, and `$#`, the number of arguments it
    // received.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" > '" + record.string() +
                                  ".tmp' && mv '" + record.string() + ".tmp' '" + record.string() +
                                  "'\n";
    // owner_all includes the execute bit that the launcher needs.
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(WriteRunAtStartup(true, folder, entry));

    // `gio launch` may return before the program has run, so the record is polled for below.
    const auto launch = test::RunProgram({"gio", "launch", entry.string()});
    ASSERT_EQ(launch.exitCode, 0) << launch.err;
    // The record is polled every 20 ms, for at most 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(record)) << "the launcher did not start " << program;
    std::ifstream in(record);
    std::string started, count;
    std::getline(in, started);
    std::getline(in, count);
    // The launcher must have started this exact path, quotes and shell characters included.
    EXPECT_EQ(started, program.string());
    // "0" means the launcher added no arguments.
    EXPECT_EQ(count, "0");
}

} // namespace
} // namespace tessival
