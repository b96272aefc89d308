// tessival-cli: the headless twin of the desktop program. It loads the settings file of its
// home folder at start and writes it back at the end, as the desktop program does, so both
// share one state.
#include "app/cli/BrowserProxyCommands.h"
#include "app/cli/CheckCommands.h"
#include "app/cli/CliSession.h"
#include "app/cli/DownloadCommands.h"
#include "app/cli/JudgeCommand.h"
#include "app/cli/ListCommands.h"
#include "app/cli/ScanCommands.h"
#include "app/cli/TaskCommands.h"
#include "app/cli/TrustOptionsCommand.h"
#include "app/cli/WebCommands.h"
#include "core/DataFolder.h"
#include "core/SettingsFile.h"

#include <array>
#include <iostream>
#include <optional>
#include <vector>

namespace tessival::cli {

namespace {

constexpr std::array kCommands = {
    CliCommand{"import", "FILE...", "extract every a.b.c.d:port from any files into the list",
               RunImport},
    CliCommand{"list", "", "show the proxy list", RunList},
    CliCommand{"load", "FILE", "replace the lists a .tvw, .pls, .pdw or .psc file holds", RunLoad},
    CliCommand{"append", "FILE", "add the lists of a .tvw, .pls, .pdw or .psc file", RunAppend},
    CliCommand{"save", "FILE", "write the lists a .tvw, .pls, .pdw or .psc file holds", RunSave},
    CliCommand{"web", "add URL | edit ROW | delete ROW... | list",
               "keep the web resources: --name N --remark R (edit: also --url U)", RunWeb},
    CliCommand{"download", "[--ca-bundle FILE]",
               "fetch every web resource, add the proxies its page names (pages over 64 MiB fail)",
               RunDownloadCommand},
    CliCommand{"tasks", "add START END | edit ROW | delete ROW... | list",
               "keep the scan tasks: --port P (8080) --type T (HTTP) --remark R (edit: also "
               "--start A --end B)",
               RunTasks},
    CliCommand{"check", "[--filter all|working|not-working] [--ca-bundle FILE]",
               "check the proxies with the saved check options and check resources",
               RunCheckCommand},
    CliCommand{"scan", "", "try every address of the scan tasks and add those that accept",
               RunScanCommand},
    CliCommand{"browser-proxy", "[show | set ADDRESS:PORT | remove]",
               "show, set or turn off the desktop's proxy setting", RunBrowserProxy},
    CliCommand{"judge", "[--listen ADDRESS:PORT]",
               "serve a judge page that echoes each request (127.0.0.1:8899 unless told)",
               RunJudgeCommand},
    CliCommand{"options", "set NAME VALUE | show",
               "check.end-to-end on|off, check.judge-url URL, check.country-database FILE",
               RunOptionsCommand},
};

void PrintUsage(std::ostream& out)
{
    out << "usage: tessival-cli [--home DIR] [--verbose] COMMAND [ARGUMENTS]\n\n"
           "DIR holds Tessival.ini (default: the folder of the executable).\n\ncommands:\n";
    for (const CliCommand& command : kCommands) {
        std::string head = std::string(command.name);
        if (!command.usage.empty())
            head += " " + std::string(command.usage);
        // A long synopsis gets its own line; the summaries stay in one column.
        constexpr std::size_t kSummaryColumn = 18;
        if (head.size() + 2 > kSummaryColumn)
            out << "  " << head << '\n' << std::string(kSummaryColumn + 2, ' ');
        else
            out << "  " << head << std::string(kSummaryColumn - head.size(), ' ');
        out << command.summary << '\n';
    }
}

const CliCommand* FindCommand(std::string_view name)
{
    for (const CliCommand& command : kCommands) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

int Run(const std::vector<std::string>& words)
{
    std::filesystem::path home;
    bool verbose = false;
    std::size_t next = 0;
    for (; next < words.size() && words[next].starts_with("--"); ++next) {
        if (words[next] == "--home" && next + 1 < words.size()) {
            home = words[++next];
        } else if (words[next] == "--verbose") {
            verbose = true;
        } else if (words[next] == "--help") {
            PrintUsage(std::cout);
            return kExitOk;
        } else {
            std::cerr << "tessival-cli: unknown option " << words[next] << "\n";
            PrintUsage(std::cerr);
            return kExitUsage;
        }
    }
    const CliCommand* command = next < words.size() ? FindCommand(words[next]) : nullptr;
    if (!command) {
        if (next < words.size())
            std::cerr << "tessival-cli: unknown command " << words[next] << "\n";
        PrintUsage(std::cerr);
        return kExitUsage;
    }
    if (home.empty())
        home = ExecutableFolder();
    std::error_code error;
    if (!std::filesystem::is_directory(home, error)) {
        std::cerr << "tessival-cli: " << home.string() << ": not a folder\n";
        return kExitFailure;
    }

    CliSession session{home, {}, verbose, std::cout, std::cerr};
    const auto settingsFile = home / kSettingsFileName;
    std::string note;
    if (LoadSettings(settingsFile, session.state, &note) == SettingsLoadResult::Partial)
        std::cerr << "tessival-cli: warning: " << note << "\n";

    const std::vector<std::string> arguments(words.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                                             words.end());
    const int result = command->run(session, arguments);
    if (result == kExitUsage) {
        std::cerr << "usage: tessival-cli [--home DIR] " << command->name << ' ' << command->usage
                  << '\n';
        return kExitUsage;
    }
    std::cout.flush();
    std::string saveError;
    if (!SaveSettings(settingsFile, session.state, &saveError)) {
        std::cerr << "tessival-cli: " << saveError << "\n";
        return kExitFailure;
    }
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
    return tessival::cli::Run(std::vector<std::string>(argv + 1, argv + argc));
}
