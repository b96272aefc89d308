// `tessival-cli import` of a file of bare "a.b.c.d:port" lines, marks included, against
// `grep -oE | wc -l` over the same file, in one run; and the bytes the marks take in the
// database. Opens no socket.
#include "../BenchFolder.h"
#include "../BenchTable.h"
#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "store/OpenStore.h"
#include "store/TypeMarks.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sqlite3.h>
#include <string>

namespace tessival::bench {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Die(const std::string& why)
{
    std::cerr << "tessival-bench-bare-import: " << why << '\n';
    std::exit(1);
}

std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// One bare line per entry, distinct addresses, ports 1 to 65535.
void WriteBareLines(const fs::path& path, std::size_t count)
{
    std::ofstream out(path, std::ios::binary);
    char line[32];
    for (std::size_t i = 0; i < count; ++i) {
        const auto address = static_cast<std::uint32_t>(0x0B000000 + i * 7);
        const int size = std::snprintf(line, sizeof line, "%u.%u.%u.%u:%zu\n", address >> 24,
                                       address >> 16 & 0xFF, address >> 8 & 0xFF, address & 0xFF,
                                       1 + i * 13 % 65535);
        out.write(line, size);
    }
    if (!out.flush())
        Die("cannot write " + path.string());
}

double TimeCommand(const std::string& command)
{
    const Stopwatch watch;
    if (std::system(command.c_str()) != 0)
        Die("failed: " + command);
    return watch.Seconds();
}

// grep's matches go through a pipe and are counted: GNU grep stops at the first match when its
// output is /dev/null. The C locale is its fastest path.
double TimeGrep(const fs::path& file, std::size_t count, const fs::path& folder)
{
    const fs::path counted = folder / "grep-count";
    const double seconds =
        TimeCommand("LC_ALL=C grep -oE '[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+:[0-9]+' " + Quoted(file) +
                    " | wc -l > " + Quoted(counted));
    std::ifstream in(counted);
    std::size_t matched = 0;
    in >> matched;
    if (matched != count)
        Die("grep matched " + std::to_string(matched) + " of " + std::to_string(count));
    return seconds;
}

struct Imported {
    double seconds = 0;
    std::size_t markBytes = 0; // the marks' rows, as SQLite stores their values
    std::uintmax_t databaseBytes = 0;
};

// The command into a fresh data folder; then the list and the marks are checked, so no figure
// comes from skipped work.
Imported TimeImport(const fs::path& cli, const fs::path& file, std::size_t count,
                    const fs::path& home)
{
    fs::remove_all(home);
    fs::create_directories(home);
    Imported imported;
    imported.seconds = TimeCommand(Quoted(cli) + " --home " + Quoted(home) + " import " +
                                   Quoted(file) + " >/dev/null");
    AppState state;
    if (LoadSettings(home / kSettingsFileName, state) != SettingsLoadResult::Whole ||
        state.doc.Store().Count() != count)
        Die("the import did not keep every entry");
    std::string note;
    const auto store = OpenExistingStore(home, note);
    if (!store)
        Die("no database: " + note);
    const TypeMarkSnapshot marks = TypeMarkSnapshot::Read(store);
    ProxyServer last;
    if (marks.Count() != count || !state.doc.Store().GetAt(count - 1, last) || !marks.Marked(last))
        Die("the import did not mark every entry");
    imported.markBytes = store->Read([](sqlite3* db) {
        Statement sum(db, "SELECT sum(length(keys)) FROM type_marks");
        return sum.Step() == SQLITE_ROW ? static_cast<std::size_t>(sum.Int(0)) : 0;
    });
    imported.databaseBytes = fs::file_size(home / kStoreFileName);
    return imported;
}

int Main(int argc, char** argv)
{
    std::size_t count = 1000000;
    int rounds = 3;
    fs::path cli;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--entries" && i + 1 < argc)
            count = std::stoul(argv[++i]);
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::stoi(argv[++i]);
        else if (arg == "--cli" && i + 1 < argc)
            cli = argv[++i];
        else
            Die("usage: tessival-bench-bare-import [--entries N] [--rounds N] [--cli PATH]");
    }
    if (cli.empty()) {
        std::error_code error;
        cli = fs::read_symlink("/proc/self/exe", error).parent_path().parent_path().parent_path() /
              "tessival-cli";
    }
    if (count == 0 || rounds < 1 || !fs::exists(cli))
        Die("no entries, no rounds or no tessival-cli at " + cli.string());

    const fs::path folder = MakeTemporaryFolder();
    const fs::path file = folder / "bare.txt";
    WriteBareLines(file, count);
    double grep = 1e9;
    Imported best;
    best.seconds = 1e9;
    for (int round = 0; round < rounds; ++round) {
        // The sides take turns going first, so neither always meets a cold cache.
        const bool grepFirst = round % 2 == 0;
        if (grepFirst)
            grep = std::min(grep, TimeGrep(file, count, folder));
        const Imported imported = TimeImport(cli, file, count, folder / "home");
        if (imported.seconds < best.seconds)
            best = imported;
        if (!grepFirst)
            grep = std::min(grep, TimeGrep(file, count, folder));
    }
    fs::remove_all(folder);

    BenchTable table;
    table.Add({count, "grep -oE | wc -l over the bare lines (baseline)", grep, ""});
    table.Add({count, "tessival-cli import, marks included", best.seconds,
               Ratio(best.seconds, grep, "grep")});
    table.Print();
    const double entries = static_cast<double>(count);
    std::printf("marks: %.2f bytes an entry (the whole database: %.2f bytes an entry)\n",
                static_cast<double>(best.markBytes) / entries,
                static_cast<double>(best.databaseBytes) / entries);
    std::printf("import / grep: %.2f (goal: at most 1)\n", best.seconds / grep);
    return 0;
}

} // namespace
} // namespace tessival::bench

int main(int argc, char** argv)
{
    return tessival::bench::Main(argc, argv);
}
