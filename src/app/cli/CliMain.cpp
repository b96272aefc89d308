// tessival-cli: the headless twin of the desktop program. Commands that change the data
// folder's state load its settings file under the folder's lock and write it back when they
// have run; commands that only read write nothing.
#include "app/cli/BrowserProxyCommands.h"
#include "app/cli/CheckCommands.h"
#include "app/cli/CommandSet.h"
#include "app/cli/DesktopLink.h"
#include "app/cli/DownloadCommands.h"
#include "app/cli/HistoryCommand.h"
#include "app/cli/JudgeCommand.h"
#include "app/cli/ListCommands.h"
#include "app/cli/OptionCommands.h"
#include "app/cli/RefreshCommand.h"
#include "app/cli/ResourceCommands.h"
#include "app/cli/ScanCommands.h"
#include "app/cli/SecretArguments.h"
#include "app/cli/ServeCommand.h"
#include "app/cli/ServeUserCommand.h"
#include "app/cli/TaskCommands.h"
#include "app/cli/WebCommands.h"
#include "core/DataFolder.h"
#include "core/FileIo.h"
#include "core/FolderLock.h"
#include "core/SettingsFile.h"
#include "store/OpenStore.h"
#include "system/XdgPaths.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace tessival::cli {

namespace {

// Every command, in the order --help lists them. A new command is one line here.
constexpr void (*kCommands[])(CommandSet&) = {
    DefineListCommands,   DefineWebCommands,      DefineDownloadCommand,
    DefineTaskCommands,   DefineScanCommand,      DefineCheckCommand,
    DefineOptionCommands, DefineResourceCommands, DefineBrowserProxyCommands,
    DefineJudgeCommand,   DefineServeCommand,     DefineHistoryCommand,
    DefineRefreshCommand, DefineServeUserCommand,
};

constexpr const char* kDescription =
    "tessival-cli: the command-line twin of the Tessival desktop program.\n"
    "Both keep their whole state in Tessival.ini in one data folder: --home DIR, else\n"
    "$TESSIVAL_HOME, else the executable's folder when it holds Tessival.ini, else\n"
    "$XDG_CONFIG_HOME/tessival (~/.config/tessival).\n"
    "Exit codes: 0 done, 1 failed, 2 usage error, 130 stopped by Ctrl-C.";

struct GlobalOptions {
    std::optional<std::string> home;
    bool verbose = false;
    bool noWait = false;
};

// The words of the command the line names so far, e.g. "tessival-cli web add".
std::string CommandPath(const CLI::App& root)
{
    std::string path = root.get_name();
    for (const CLI::App* app = &root; !app->get_subcommands().empty();) {
        app = app->get_subcommands().front();
        path += " " + app->get_name();
    }
    return path;
}

int UsageError(const CLI::App& root, const std::string& what)
{
    const std::string path = CommandPath(root);
    std::cerr << path << ": " << what << " (usage: " << path << " --help)\n";
    return kExitUsage;
}

// Takes the folder's lock; waits for the process that has it unless told not to.
bool LockFolder(CliSession& session, FolderLock& lock, bool noWait)
{
    std::string holder;
    const std::string me = "tessival-cli (process " + std::to_string(::getpid()) + ")";
    switch (lock.TryLock(session.home, me, &holder)) {
    case FolderLock::Result::Locked:
        return true;
    case FolderLock::Result::Failed:
        Fail(session, holder);
        return false;
    case FolderLock::Result::Busy:
        break;
    }
    if (noWait) {
        Fail(session, session.home.string() + " is in use by " + holder + " (--no-wait)");
        return false;
    }
    session.err << "tessival-cli: waiting for " << holder << ", which is using "
                << session.home.string() << "\n";
    std::string error;
    if (!lock.Wait(&error)) {
        Fail(session, session.home.string() + ": " + error);
        return false;
    }
    return true;
}

// Waits as long as another process writes the database, saying so once; with --no-wait the
// command has already failed if the database was in use when it began, and a later wait is
// bounded.
StoreWait StoreWaitFor(std::ostream& err, bool noWait)
{
    StoreWait wait;
    if (noWait)
        return wait;
    wait.limit.reset();
    wait.waiting =
        [&err, told = std::make_shared<std::once_flag>()](const std::filesystem::path& database) {
            std::call_once(*told, [&] {
                err << "tessival-cli: waiting for another process, which is using "
                    << database.string() << "\n";
            });
        };
    return wait;
}

bool StoreFree(CliSession& session, bool writing, bool noWait)
{
    if (!noWait || !StoreInUse(session.home, writing))
        return true;
    Fail(session, "the database " + (session.home / kStoreFileName).string() +
                      " is in use by another process (--no-wait)");
    return false;
}

// Loads the state; false (after saying why) when the command must not go on.
bool LoadState(CliSession& session, SettingsUse use)
{
    std::string note;
    // The proxy list is read only by the commands that look at it.
    switch (LoadSettings(session.home / kSettingsFileName, session.state, &note, use,
                         ProxyListRead::WhenAsked)) {
    case SettingsLoadResult::NoFile:
    case SettingsLoadResult::Whole:
        return true;
    case SettingsLoadResult::Partial:
        session.err << "tessival-cli: warning: " << note << "\n";
        return true;
    case SettingsLoadResult::Refused:
        Fail(session, note);
        return false;
    }
    return false;
}

// The desktop program's live state when it has the folder open; nothing when it has not.
// False (after saying why) when the command must not go on.
// A reader that finds it busy reads the file instead, unless `wait` says to wait.
bool StateFromDesktop(CliSession& session, DesktopLink& link, bool checkout, bool wait, bool noWait,
                      bool& linked)
{
    linked = false;
    bool told = false;
    for (;;) {
        std::string bytes;
        std::string error;
        switch (link.Connect(session.home, &error)) {
        case DesktopLink::Reach::Connected:
            break;
        case DesktopLink::Reach::NoDesktop:
            return true;
        case DesktopLink::Reach::Refused:
            Fail(session, error);
            return false;
        }
        switch (link.Ask(checkout, bytes, &error)) {
        case DesktopLink::Answer::NoDesktop:
            return true;
        case DesktopLink::Answer::Failed:
            Fail(session, error);
            return false;
        case DesktopLink::Answer::State:
            if (!DecodeSettings(bytes, session.state)) {
                Fail(session, "the desktop program's state could not be read");
                return false;
            }
            linked = true;
            return true;
        case DesktopLink::Answer::Busy:
            if (!checkout && !wait)
                return true; // the file is as good as it gets while a run holds the state
            if (noWait) {
                Fail(session, "the desktop program is running a command on " +
                                  session.home.string() + " (--no-wait)");
                return false;
            }
            if (!told)
                session.err << "tessival-cli: waiting for the desktop program to finish its "
                               "run or dialog on "
                            << session.home.string() << "\n";
            told = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            break;
        }
    }
}

std::optional<std::vector<std::string>> RunInDesktop(CliSession& session, DesktopLink& link,
                                                     const std::string& run, bool noWait)
{
    bool told = false;
    for (;;) {
        bool busy = false;
        std::string error;
        auto tally = link.Run("run " + run, busy, &error);
        if (tally)
            return tally;
        if (!busy) {
            Fail(session, error);
            return std::nullopt;
        }
        if (noWait) {
            Fail(session, "the desktop program is busy with a run or a dialog (--no-wait)");
            return std::nullopt;
        }
        if (!told)
            session.err << "tessival-cli: waiting for the desktop program to finish its run or "
                           "dialog\n";
        told = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

int RunCommand(CliSession& session, const CommandSet::Chosen& chosen, bool noWait)
{
    std::error_code error;
    if (chosen.use == StateUse::None)
        return (*chosen.body)(session);
    // Before anything is created or locked: a command refused here has touched nothing.
    if (const auto foreign = ForeignSocket(session.home))
        return Fail(session, *foreign);
    DesktopLink link;
    bool linked = false;
    if (chosen.use == StateUse::Reads) {
        session.readsOnly = true;
        // Nothing to read in a folder that does not exist yet, and nothing is created.
        if (std::filesystem::exists(session.home, error) &&
            !std::filesystem::is_directory(session.home, error))
            return Fail(session, session.home.string() + ": not a folder");
        if (std::filesystem::is_directory(session.home, error) &&
            (!StoreFree(session, false, noWait) ||
             !StateFromDesktop(session, link, false, false, noWait, linked)))
            return kExitFailure;
        if (!linked && !LoadState(session, SettingsUse::ReadOnly))
            return kExitFailure;
        return (*chosen.body)(session);
    }

    std::string folderError;
    if (!PrepareDataFolder(session.home, &folderError))
        return Fail(session, folderError);
    FolderLock lock;
    if (!LockFolder(session, lock, noWait) || !StoreFree(session, true, noWait))
        return kExitFailure;
    const auto settingsFile = session.home / kSettingsFileName;
    RemoveLeftoverTemporaries(settingsFile);
    if (chosen.use == StateUse::Runs) {
        // The desktop program runs it with its progress window; this process waits for the
        // tally and prints the summary.
        if (!StateFromDesktop(session, link, false, true, noWait, linked))
            return kExitFailure;
        if (linked) {
            session.runInDesktop = [&session, &link, noWait](const std::string& run) {
                return RunInDesktop(session, link, run, noWait);
            };
            return (*chosen.body)(session);
        }
    }
    if (!StateFromDesktop(session, link, true, true, noWait, linked))
        return kExitFailure;
    if (!linked && !LoadState(session, SettingsUse::ReadWrite))
        return kExitFailure;
    const int result = (*chosen.body)(session);
    session.out.flush();
    std::string saveError;
    // The desktop program shows the change at once and writes it at exit; the file gets it now
    // too, so a desktop program that dies keeps nothing from being lost.
    // The desktop program reads the marks as soon as it has the list.
    if (linked && session.finishBeforeSave)
        session.finishBeforeSave();
    if (linked && !link.CheckIn(EncodeSettings(session.state), &saveError))
        session.err << "tessival-cli: warning: " << saveError << "; it is in "
                    << settingsFile.string() << "\n";
    const bool saved =
        SaveSettings(settingsFile, session.state, &saveError, session.finishBeforeSave);
    if (session.finishBeforeSave)
        session.finishBeforeSave();
    if (!saved)
        return Fail(session, saveError);
    return result;
}

int Run(int argc, char** argv)
{
    CLI::App root(kDescription, "tessival-cli");
    root.set_version_flag("--version", "tessival-cli " TESSIVAL_VERSION);
    root.require_subcommand(1);
    root.fallthrough();
    GlobalOptions global;
    root.add_option("--home", global.home, "the data folder")->type_name("DIR");
    root.add_flag("--verbose", global.verbose, "print the runs' log lines and import's skips");
    root.add_flag("--no-wait", global.noWait,
                  "fail at once when another process is changing the data folder or its database");
    CommandSet commands(root);
    for (const auto define : kCommands)
        define(commands);

    try {
        root.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << root.help();
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << root.help("", CLI::AppFormatMode::All);
        return kExitOk;
    } catch (const CLI::CallForVersion&) {
        std::cout << root.version() << "\n";
        return kExitOk;
    } catch (const CLI::ParseError& error) {
        return UsageError(root, error.what());
    }
    HideSecretArguments(argc, argv);
    if (const CLI::App* chosen = commands.Find().app; chosen && chosen->get_name() == "history")
        HideEntryPasswords(argc, argv);

    DataFolderSources sources;
    sources.homeOption = global.home;
    if (const char* variable = std::getenv("TESSIVAL_HOME"))
        sources.homeVariable = variable;
    sources.executableFolder = ExecutableFolder();
    sources.configHome = XdgConfigHome();
    std::string error;
    const auto home = ChooseDataFolder(sources, &error);
    if (!home) {
        if (global.home)
            return UsageError(root, error);
        std::cerr << "tessival-cli: " << error << "\n";
        return kExitFailure;
    }

    const CommandSet::Chosen chosen = commands.Find();
    CliSession session{AbsoluteFolder(*home),
                       {},
                       global.verbose,
                       std::cout,
                       std::cerr,
                       {},
                       StoreWaitFor(std::cerr, global.noWait)};
    GiveBackAbandonedDesktopProxy(chosen, std::cerr);
    const int result = RunCommand(session, chosen, global.noWait);
    std::cout.flush();
    return result;
}

} // namespace

int Fail(CliSession& session, std::string_view message)
{
    session.err << "tessival-cli: " << message << '\n';
    return kExitFailure;
}

} // namespace tessival::cli

int main(int argc, char** argv)
{
    return tessival::cli::Run(argc, argv);
}
