// Processes that share a data folder: what each one saves keeps what the others did.
#include "cli/CheckState.h"
#include "core/AppState.h"
#include "core/FolderLinkProtocol.h"
#include "core/SettingsFile.h"
#include "support/CliRunner.h"
#include "support/LoopbackPeer.h"
#include "support/TempDir.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace tessival {
namespace {

using namespace std::chrono_literals;
using test::CliResult;
using test::RunCli;

std::string ThirtyProxies(int net)
{
    std::string text;
    for (int i = 1; i <= 30; ++i)
        text += "127.0." + std::to_string(net) + "." + std::to_string(i) + ":8080\n";
    return text;
}

bool WaitFor(const std::filesystem::path& path, std::chrono::milliseconds timeout)
{
    for (const auto end = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(50ms)) {
        std::error_code error;
        if (std::filesystem::exists(path, error))
            return true;
    }
    return false;
}

#ifdef TESSIVAL_DESKTOP
// The desktop program on `folder` (named from `cwd` when relative), closed by Ctrl-C (as
// File > Exit closes it) after `closeAfter`; false when its socket does not appear.
bool StartDesktop(const std::filesystem::path& folder, std::thread& running,
                  test::ProgramResult& result, std::chrono::milliseconds closeAfter = 6s,
                  const std::filesystem::path& cwd = {})
{
    running = std::thread([&result, folder, closeAfter, cwd] {
        result = test::RunProgram(
            {"sh", "-c", "cd \"$1\" && exec env QT_QPA_PLATFORM=offscreen \"$2\" --home \"$3\"",
             "sh", cwd.empty() ? "." : cwd.string(), TESSIVAL_DESKTOP, folder.string()},
            30s + closeAfter, closeAfter);
    });
    return WaitFor(FolderLinkSocket(cwd / folder), 10s);
}

// The desktop program open on the folder takes the import into its window, and its own save
// at exit keeps it.
TEST(SharedFolder, AnImportWhileTheDesktopProgramRunsIsKeptByItsSave)
{
    test::TempDir home;
    const auto file = home.Write("thirty.txt", ThirtyProxies(1));
    const auto folder = home / "data";
    test::ProgramResult desktop;
    std::thread running;
    ASSERT_TRUE(StartDesktop(folder, running, desktop)) << "the desktop program did not start";

    const CliResult imported = RunCli(folder, {"import", file.string()});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    // Whatever the file says, the window has the thirty and reading commands see them.
    std::filesystem::remove(folder / kSettingsFileName);
    const CliResult listed = RunCli(folder, {"list", "--format", "csv"});
    EXPECT_NE(listed.out.find("127.0.1.30"), std::string::npos) << listed.out;
    EXPECT_FALSE(std::filesystem::exists(folder / kSettingsFileName)) << "a read wrote";

    running.join(); // Ctrl-C closes it as File > Exit does
    EXPECT_EQ(desktop.exitCode, 0) << desktop.err;
    EXPECT_EQ(test::SavedState(folder)->doc.Store().Count(), 30u);
    EXPECT_FALSE(std::filesystem::exists(FolderLinkSocket(folder)));
}

// A run started from the command line goes on in the desktop program; the command line prints
// its summary, and the window's list holds the result.
TEST(SharedFolder, ACheckFromTheCommandLineRunsInTheDesktopProgram)
{
    test::TempDir home;
    const auto folder = home / "data";
    std::filesystem::create_directory(folder);
    // Nothing listens on port 1: the check fails at once.
    test::SaveCheckState(folder, test::UnreachableResources(), {test::LoopbackProxy("SOCKS5", 1)});
    test::ProgramResult desktop;
    std::thread running;
    ASSERT_TRUE(StartDesktop(folder, running, desktop)) << "the desktop program did not start";
    std::filesystem::remove(folder / kSettingsFileName);

    const CliResult checked = RunCli(folder, {"check"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.out.rfind("checked 1, working 0, failed 1, time ", 0), 0u) << checked.out;
    EXPECT_FALSE(std::filesystem::exists(folder / kSettingsFileName)) << "it ran here";

    running.join();
    EXPECT_EQ(desktop.exitCode, 0) << desktop.err;
    ProxyServer entry;
    ASSERT_TRUE(test::SavedState(folder)->doc.Store().GetAt(0, entry));
    EXPECT_EQ(entry.status, ProxyStatus::NotConnected);
}
// The desktop program and the command line say one version, the one About shows.
TEST(SharedFolder, BothProgramsSayOneVersion)
{
    const test::ProgramResult desktop = test::RunProgram({TESSIVAL_DESKTOP, "--version"});
    const test::ProgramResult cli = test::RunProgram({TESSIVAL_CLI, "--version"});
    EXPECT_EQ(desktop.exitCode, 0) << desktop.err;
    EXPECT_EQ(cli.exitCode, 0) << cli.err;
    ASSERT_EQ(desktop.out.rfind("tessival ", 0), 0u) << desktop.out;
    EXPECT_EQ(desktop.out.substr(9), cli.out.substr(cli.out.find(' ') + 1)) << cli.out;
}

// A second start on a folder a window has open hands over to that window and ends; the window
// goes on, and what the command line does meanwhile is in its save.
TEST(SharedFolder, ASecondWindowOnTheFolderHandsOverAndEnds)
{
    test::TempDir home;
    const auto file = home.Write("thirty.txt", ThirtyProxies(3));
    const auto folder = home / "data";
    test::ProgramResult first;
    std::thread running;
    ASSERT_TRUE(StartDesktop(folder, running, first, 15s)) << "the desktop program did not start";

    const auto started = std::chrono::steady_clock::now();
    const test::ProgramResult second = test::RunProgram(
        {"env", "QT_QPA_PLATFORM=offscreen", TESSIVAL_DESKTOP, "--home", folder.string()}, 10s);
    EXPECT_FALSE(second.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.err.find("brought to the front"), std::string::npos) << second.err;

    const CliResult imported = RunCli(folder, {"import", file.string()});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    // Only the first window can answer this now.
    std::filesystem::remove(folder / kSettingsFileName);
    const CliResult listed = RunCli(folder, {"list", "--format", "csv"});
    EXPECT_NE(listed.out.find("127.0.3.30"), std::string::npos) << listed.out;

    running.join();
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(test::SavedState(folder)->doc.Store().Count(), 30u);
}

// A folder named relative to the current folder works as any other: the window answers on
// its socket, and an import from the command line survives the window's save.
TEST(SharedFolder, ARelativeFolderKeepsTheCommandLinesImport)
{
    test::TempDir home;
    const auto file = home.Write("thirty.txt", ThirtyProxies(4));
    test::ProgramResult desktop;
    std::thread running;
    ASSERT_TRUE(StartDesktop("rel", running, desktop, 8s, home.Path()))
        << "the desktop program made no socket";

    const test::ProgramResult imported =
        test::RunProgram({"sh", "-c", "cd \"$1\" && exec \"$2\" --home rel import \"$3\"", "sh",
                          home.Path().string(), TESSIVAL_CLI, file.string()},
                         30s);
    EXPECT_EQ(imported.exitCode, 0) << imported.err;

    running.join();
    EXPECT_EQ(desktop.exitCode, 0) << desktop.err;
    EXPECT_EQ(test::SavedState(home / "rel")->doc.Store().Count(), 30u);
}

// Where the window cannot make its socket (a path too long for one), it keeps the folder
// locked: a command-line change waits for it to close, or fails at once with --no-wait.
TEST(SharedFolder, WithoutASocketTheWindowHoldsTheFolder)
{
    test::TempDir home;
    const auto file = home.Write("thirty.txt", ThirtyProxies(5));
    const auto folder = home / std::string(120, 'd');
    test::ProgramResult desktop;
    std::thread running;
    running = std::thread([&desktop, folder] {
        desktop = test::RunProgram(
            {"env", "QT_QPA_PLATFORM=offscreen", TESSIVAL_DESKTOP, "--home", folder.string()}, 40s,
            8s);
    });
    const auto lockFile = folder / "Tessival.lock";
    // The lock file names its holder; the window holds it from its start to its end.
    bool held = false;
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         !held && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(50ms)) {
        std::ifstream in(lockFile);
        std::string line;
        held = std::getline(in, line) && line.rfind("the desktop program", 0) == 0;
    }
    ASSERT_TRUE(held);
    EXPECT_FALSE(std::filesystem::exists(FolderLinkSocket(folder)));

    const CliResult refused = RunCli(folder, {"--no-wait", "import", file.string()});
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    const CliResult imported = RunCli(folder, {"import", file.string()});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_NE(imported.err.find("waiting for the desktop program"), std::string::npos)
        << imported.err;

    running.join();
    EXPECT_EQ(desktop.exitCode, 0) << desktop.err;
    EXPECT_NE(desktop.err.find("they wait until it closes"), std::string::npos) << desktop.err;
    EXPECT_EQ(test::SavedState(folder)->doc.Store().Count(), 30u);
}
#endif

// A check run holds the folder; an import meanwhile waits for it and then adds to its result.
TEST(SharedFolder, AnImportWhileACheckRunsWaitsAndBothAreKept)
{
    test::TempDir home;
    test::LoopbackPeer silent(test::Silent);
    test::SaveCheckState(home.Path(), test::UnreachableResources(),
                         {test::LoopbackProxy("SOCKS5", silent.Port())});
    const auto file = home.Write("thirty.txt", ThirtyProxies(2));

    CliResult checked;
    std::thread check([&] { checked = RunCli(home.Path(), {"check"}); });
    while (silent.Accepted() == 0)
        std::this_thread::sleep_for(20ms);
    const CliResult refused = RunCli(home.Path(), {"--no-wait", "import", file.string()});
    EXPECT_EQ(refused.exitCode, 1);
    const CliResult imported = RunCli(home.Path(), {"import", file.string()});
    check.join();
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_NE(imported.err.find("waiting for tessival-cli"), std::string::npos) << imported.err;

    const auto saved = test::SavedState(home.Path());
    ASSERT_EQ(saved->doc.Store().Count(), 31u);
    ProxyServer first;
    saved->doc.Store().GetAt(0, first);
    EXPECT_NE(first.status, ProxyStatus::NotChecked); // the check's result is there too
}

} // namespace
} // namespace tessival
