// tessival-bench-state: the state of a data folder at a million entries, each figure a ratio
// against a baseline measured in the same run. Run on demand; see README.md.
#include "BenchFolder.h"
#include "BenchTable.h"
#include "ImportText.h"
#include "core/AppState.h"
#include "core/FileIo.h"
#include "core/SettingsFile.h"
#include "harvest/ExtractProxies.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

namespace tessival::bench {

namespace {

namespace fs = std::filesystem;

// The run's choices. ParseCount keeps entries and repeat above zero, and an empty cli skips the
// command timings.
struct Settings {
    std::size_t entries = 1000000;
    std::size_t repeat = 3;
    fs::path cli; // tessival-cli, for the commands' own times
    fs::path folder;
    bool keep = false;
};

// Passes the message as is, since several callers hand over an error string filled by the call
// they check.
void Require(bool condition, const std::string& what)
{
    if (!condition)
        throw std::runtime_error(what);
}

// What a list gathered over time holds: mostly bare entries, some checked, some with a remark,
// a few with a login.
ProxyServer FolderEntry(std::size_t index)
{
    // Index 30 becomes Working with time 0.03 (30 % 4500 / 1000) and a remark. Index 100 becomes
    // NotConnected with a remark, a login and ticked 1. Index 101 stays as GeneratedEntry made it.
    ProxyServer entry = GeneratedEntry(index);
    if (index % 3 == 0) {
        entry.status = ProxyStatus::Working;
        entry.time = static_cast<double>(index % 4500) / 1000;
    } else if (index % 3 == 1) {
        entry.status = ProxyStatus::NotConnected;
    }
    if (index % 10 == 0)
        entry.remark = "from list " + std::to_string(index % 97);
    if (index % 50 == 0) {
        entry.user = "user" + std::to_string(index % 1000);
        entry.password = "secret-" + std::to_string(index % 7);
    }
    entry.ticked = index % 100 == 0 ? 1 : 0;
    return entry;
}

// Resident memory of this process now, in bytes, after freed memory went back.
double ResidentBytes()
{
    // malloc_trim hands freed heap back to the system first, so memory freed by an earlier run is
    // not counted as held.
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    // statm lists total pages, then resident pages, and the first is read only to reach the
    // second. For example, 25000 resident pages of 4096 bytes give 102.4 MB.
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Seconds a shell command takes, its output thrown away; the fastest of `repeat` runs.
double TimeCommand(const std::string& command, std::size_t repeat)
{
    double best = 0;
    for (std::size_t i = 0; i < repeat; ++i) {
        const Stopwatch watch;
        // system runs the command through the shell. The redirect throws away the output but still
        // times its writing.
        const int status = std::system((command + " >/dev/null").c_str());
        const double seconds = watch.Seconds();
        Require(status == 0, "failed: " + command);
        // The first run seeds best, so the starting 0 cannot win the minimum.
        best = i == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// Single quotes keep spaces in a path from splitting the shell command.
std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Keeps the smallest value run returns. run is called repeat times, and at least once.
template <typename Run>
double Fastest(std::size_t repeat, Run run)
{
    double best = run();
    for (std::size_t i = 1; i < repeat; ++i)
        best = std::min(best, run());
    return best;
}

// 80e6 bytes over 1e6 entries with goal 100 prints '80.0 bytes an entry (goal: at most 100)'.
std::string PerEntry(double bytes, std::size_t entries, double goal)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.1f bytes an entry (goal: at most %.0f)",
                  bytes / static_cast<double>(entries), goal);
    return text;
}

// Writes a settings file of count entries and times awk reading it as the baseline. It then times
// a full load, a deferred load, a save and a raw write of the same bytes, the cli commands when
// there is one, and an import against grep, and prints the table at the end.
void Run(const Settings& settings)
{
    const std::size_t count = settings.entries;
    const fs::path home = settings.folder / "home";
    fs::create_directories(home);
    const fs::path file = home / kSettingsFileName;
    {
        // The block ends before any measurement, so the generated state is no longer held while
        // the loads are timed.
        AppState state;
        ProxyList list;
        // Reserve sizes the list once. AddLoaded failing means two generated entries collide,
        // which the check turns into an error.
        list.Reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            Require(list.AddLoaded(FolderEntry(i)), "a generated entry repeats");
        state.doc.Store().Assign(std::move(list));
        std::string error;
        Require(SaveSettings(file, state, &error), error);
    }
    const auto size = fs::file_size(file);
    std::printf("%zu entries: %s of %.1f MB\n", count, kSettingsFileName,
                static_cast<double>(size) / 1e6);

    BenchTable table;
    // awk counting lines reads every byte of the file once. That read is the baseline the loads
    // are compared against.
    const double awk =
        TimeCommand("LC_ALL=C awk 'END { print NR }' " + Quoted(file), settings.repeat);
    table.Add({count, "awk reads the settings file (baseline)", awk, ""});

    double residentHeld = 0;
    // Each run loads into a new AppState on the heap. residentHeld takes the last run's growth in
    // resident memory while that state is still alive.
    const double load = Fastest(settings.repeat, [&] {
        const double before = ResidentBytes();
        auto state = std::make_unique<AppState>();
        const Stopwatch watch;
        // No error string is passed, and any result but Whole is a failure.
        Require(LoadSettings(file, *state, nullptr, SettingsUse::ReadOnly) ==
                    SettingsLoadResult::Whole,
                "the settings file did not load whole");
        const double seconds = watch.Seconds();
        Require(state->doc.Store().Count() == count, "the load missed entries");
        residentHeld = ResidentBytes() - before;
        return seconds;
    });
    table.Add({count, "load (every entry read into the list)", load, Ratio(load, awk, "awk")});
    const double checked = Fastest(settings.repeat, [&] {
        auto state = std::make_unique<AppState>();
        const Stopwatch watch;
        // With WhenAsked the list stays unread, which Deferred confirms, so this time excludes
        // reading the entries.
        Require(LoadSettings(file, *state, nullptr, SettingsUse::ReadOnly,
                             ProxyListRead::WhenAsked) == SettingsLoadResult::Whole,
                "the settings file did not load whole");
        const double seconds = watch.Seconds();
        Require(state->doc.Store().Deferred(), "the list was read at once");
        return seconds;
    });
    table.Add({count, "load as commands do (the list checked, read when asked)", checked,
               Ratio(checked, awk, "awk")});

    // One state, loaded outside the timing, is saved on every run, so each save writes the same
    // list.
    AppState state;
    Require(LoadSettings(file, state, nullptr, SettingsUse::ReadOnly) == SettingsLoadResult::Whole,
            "the settings file did not load whole");
    const fs::path saved = settings.folder / "saved.ini";
    const double save = Fastest(settings.repeat, [&] {
        std::string error;
        const Stopwatch watch;
        Require(SaveSettings(saved, state, &error), error);
        return watch.Seconds();
    });
    table.Add({count, "save (written, synced, renamed over)", save, Ratio(save, awk, "awk")});
    // What the disk takes for the same bytes with nothing to encode: the floor of any save.
    const auto bytes = ReadWholeFile(file);
    // ReadWholeFile gives no value when it cannot read the file.
    Require(bytes.has_value(), "cannot read the settings file back");
    const double written = Fastest(settings.repeat, [&] {
        std::string error;
        const Stopwatch watch;
        Require(
            WriteFileReplacing(settings.folder / "copy.ini", *bytes, FileAccess::OwnerOnly, &error),
            error);
        return watch.Seconds();
    });
    table.Add({count, "its bytes written and synced alone (the disk's part)", written,
               Ratio(written, awk, "awk")});
    // A save of the loaded list must come out the same size as the file it came from. A mismatch
    // stops the run before the table prints.
    Require(fs::file_size(saved) == size, "the save differs in size from the file it loaded");
    std::printf("  held in memory after the load: %s\n",
                PerEntry(residentHeld, count, 100).c_str());

    // Skipped when no cli was given or found two folders above this program.
    if (!settings.cli.empty()) {
        // --home points the cli at this run's folder, so it reads the generated settings file.
        const std::string cli = Quoted(settings.cli) + " --home " + Quoted(home);
        const double options = TimeCommand(cli + " options", settings.repeat);
        table.Add({count, "tessival-cli options (the list is not read)", options,
                   Ratio(options, save, "save") + " (goal: under 0.3 s or 0.1x save)"});
        const double list = TimeCommand(cli + " list", settings.repeat);
        table.Add({count, "tessival-cli list (every row printed)", list, Ratio(list, awk, "awk")});
    }

    const fs::path text = settings.folder / "import.html";
    // The import text goes in the run's folder and, like the other generated files, is removed
    // with it unless --keep is given.
    WriteImportText(text, count);
    const double grep = TimeCommand(
        "LC_ALL=C grep -oE '[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+:[0-9]+' " + Quoted(text) + " | wc -l",
        settings.repeat);
    table.Add({count, "grep -oE | wc -l over the import text (baseline)", grep, ""});
    const double import = Fastest(settings.repeat, [&] {
        // A bare document per run makes every import start from an empty list.
        CTessivalDoc doc;
        const Stopwatch watch;
        Require(ImportProxiesFromFile(text, doc), "import could not read the text");
        const double seconds = watch.Seconds();
        Require(doc.Store().Count() == count, "import did not find every entry");
        return seconds;
    });
    table.Add({count, "import of the text into an empty list", import,
               Ratio(import, grep, "grep") + " (goal: at most 1x)"});
    table.Print();
}

void PrintUsage(std::ostream& out)
{
    out << "usage: tessival-bench-state [--entries N] [--repeat N] [--cli PATH] [--dir DIR] "
           "[--keep]\n"
           "  --entries  entries in the folder (default 1000000)\n"
           "  --repeat   runs of each measurement; the fastest is shown (default 3)\n"
           "  --cli      tessival-cli, to time its options and list commands (default: the one\n"
           "             in the build folder above this program, when there)\n"
           "  --dir      folder for the generated files (default: a new folder in $TMPDIR)\n"
           "  --keep     leave the generated files there\n";
}

// Zero is rejected here, since neither entries nor repeat may be 0.
std::optional<std::size_t> ParseCount(std::string_view text)
{
    std::size_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

std::optional<Settings> ParseArguments(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        const bool hasValue = i + 1 < argc;
        // One branch serves both counts, and the ternary picks the field to set.
        if ((word == "--entries" || word == "--repeat") && hasValue) {
            const auto count = ParseCount(argv[++i]);
            if (!count)
                return std::nullopt;
            (word == "--entries" ? settings.entries : settings.repeat) = *count;
        } else if (word == "--cli" && hasValue) {
            settings.cli = argv[++i];
        } else if (word == "--dir" && hasValue) {
            settings.folder = argv[++i];
        } else if (word == "--keep") {
            settings.keep = true;
        } else {
            return std::nullopt;
        }
    }
    // Without --cli, looks for tessival-cli two folders up from the path /proc/self/exe names. Any
    // error leaves cli empty, which skips the command timings.
    if (settings.cli.empty()) {
        std::error_code error;
        const fs::path beside =
            fs::read_symlink("/proc/self/exe", error).parent_path().parent_path() / "tessival-cli";
        if (!error && fs::exists(beside, error))
            settings.cli = beside;
    }
    return settings;
}

} // namespace

// Exits with 0 for --help, 2 for usage errors, and 1 for a failed check or I/O error.
int Main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        PrintUsage(std::cout);
        return 0;
    }
    auto settings = ParseArguments(argc, argv);
    if (!settings) {
        PrintUsage(std::cerr);
        return 2;
    }
    const bool ownFolder = settings->folder.empty();
    int status = 0;
    try {
        if (ownFolder)
            settings->folder = MakeTemporaryFolder();
        else
            fs::create_directories(settings->folder);
        Run(*settings);
    } catch (const std::exception& error) {
        std::cerr << "tessival-bench-state: " << error.what() << "\n";
        status = 1;
    }
    // A temporary folder made here is removed with everything in it unless --keep is given. A
    // --dir folder and its files are left.
    if (ownFolder && !settings->keep && !settings->folder.empty()) {
        std::error_code ignored;
        fs::remove_all(settings->folder, ignored);
    }
    return status;
}

} // namespace tessival::bench

int main(int argc, char** argv)
{
    return tessival::bench::Main(argc, argv);
}
