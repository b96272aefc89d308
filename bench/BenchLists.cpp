// tessival-bench-lists: import, save, load, result updates and sorts of the proxy list at
// growing sizes, against `grep -oE` over the same text and, at small sizes, against a list
// without an index. Run on demand; see README.md.
#include "BenchFolder.h"
#include "BenchTable.h"
#include "ImportText.h"
#include "NaiveProxyList.h"
#include "core/AppState.h"
#include "core/ListFiles.h"
#include "harvest/ExtractProxies.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tessival::bench {

namespace {

namespace fs = std::filesystem;

// Choices from the command line, with their defaults. Sizes are measured in the order given. An
// empty folder means Main makes a temporary one and removes it at the end.
struct Settings {
    // Each count gets its own generated text and its own round of timings. ParseArguments keeps
    // every count above zero.
    std::vector<std::size_t> sizes = {10000, 100000, 1000000};
    // Only sizes at or below this are also run on the unindexed list.
    std::size_t naiveUpTo = 10000;
    // Runs per measurement, at least one. The table shows the fastest.
    std::size_t repeat = 3;
    fs::path folder;
    // Leaves the generated text and .pls files on disk instead of deleting them after each size.
    bool keep = false;
};

// Seconds of each measured operation at one size.
struct Timings {
    double import = 0;
    double save = 0;
    double load = 0;
    double update = 0;
    double sortAddress = 0;
    double sortResult = 0;

    // Keeps the fastest of each: the runs that other work on the machine slowed least.
    void KeepFastest(const Timings& other)
    {
        // A pointer to each of the six members lets one loop take the minimum field by field. A
        // result may therefore combine fields from different runs, and a field added to Timings
        // must be added here too.
        for (auto member : {&Timings::import, &Timings::save, &Timings::load, &Timings::update,
                            &Timings::sortAddress, &Timings::sortResult})
            this->*member = std::min(this->*member, other.*member);
    }
};

// The fastest of `repeat` runs of `run`, each on fresh lists.
template <typename Run>
Timings Fastest(std::size_t repeat, Run run)
{
    // The first run seeds the minimums, so run is called at least once even when repeat is 0.
    Timings best = run();
    for (std::size_t i = 1; i < repeat; ++i)
        best.KeepFastest(run());
    return best;
}

// A failed check becomes an exception that Main reports with exit status 1, so no times are
// printed for wrong results.
void Require(bool condition, const std::string& what)
{
    if (!condition)
        throw std::runtime_error("wrong result: " + what);
}

// The check result every entry gets before the sorts, so that sorting by result has work to do.
ProxyServer ResultFor(std::size_t index)
{
    // Starting from the generated entry keeps the same address and port as the imported entry at
    // that index, which UpdateResult needs to find it.
    ProxyServer result = GeneratedEntry(index);
    constexpr ProxyStatus kStatuses[] = {ProxyStatus::Working, ProxyStatus::NotMatched,
                                         ProxyStatus::NotConnected};
    // Statuses cycle with the index. Index 3 becomes Working with time 3 * 37 % 4500 / 100 = 1.11,
    // index 4 becomes NotMatched and index 5 NotConnected. Only Working entries get a time.
    result.status = kStatuses[index % 3];
    if (result.status == ProxyStatus::Working)
        result.time = static_cast<double>(index * 37 % 4500) / 100;
    return result;
}

// Visits every index below `count` once, in a scattered order.
template <typename Visit>
void ForEachScattered(std::size_t count, Visit visit)
{
    constexpr std::size_t kStep = 1000003; // a prime above every size, so the walk hits all
    std::size_t index = 0;
    for (std::size_t i = 0; i < count; ++i) {
        visit(index);
        // Stepping by kStep modulo count sends consecutive updates to distant positions rather
        // than neighbours. With count 10 the step reduces to 3, and the order is 0, 3, 6, 9, 2, 5,
        // 8, 1, 4, 7.
        index = (index + kStep) % count;
    }
}

// Uses <= so equal neighbours pass. By result it orders by status, then by time within one status,
// which is the order RequireSorted checks after an ascending sort.
bool InOrder(const ProxyServer& a, const ProxyServer& b, ProxySortKey key)
{
    if (key == ProxySortKey::Address)
        return a.address <= b.address;
    return a.status < b.status || (a.status == b.status && a.time <= b.time);
}

// Copies the entry out through GetAt, giving ProxyList the getter shape RequireSorted calls.
ProxyServer EntryAt(const ProxyList& list, std::size_t position)
{
    ProxyServer entry;
    list.GetAt(position, entry);
    return entry;
}

template <typename List, typename Get>
void RequireSorted(const List& list, Get get, ProxySortKey key)
{
    // Checks each adjacent pair once, so n entries cost n - 1 comparisons, and an empty or
    // one-entry list passes.
    for (std::size_t i = 1; i < list.Count(); ++i)
        Require(InOrder(get(list, i - 1), get(list, i), key), "a sort left entries out of order");
}

// GNU grep stops at the first match when its output is /dev/null, so the matches go through a
// pipe and are counted: that makes grep do the whole job, and checks it found every entry.
double TimeGrep(const fs::path& text, std::size_t count)
{
    // The C locale gives grep its fastest path, so the ratio does not flatter the import.
    const std::string command = "LC_ALL=C grep -oE '[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+:[0-9]+' '" +
                                text.string() + "' | wc -l";
    // The stopwatch covers starting the shell plus the grep and wc run, since fgets and pclose
    // wait for the pipeline to finish.
    const Stopwatch watch;
    FILE* pipe = popen(command.c_str(), "r");
    Require(pipe != nullptr, "cannot start grep");
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    // A status other than 0 from pclose means the shell or the pipeline failed.
    const int status = pclose(pipe);
    const double seconds = watch.Seconds();
    Require(got && status == 0, "grep failed on " + text.string());
    // strtoull reads the leading digits and stops at the newline. Each generated row holds one
    // address:port match, so the count must equal the number of entries.
    Require(std::strtoull(line, nullptr, 10) == count, "grep did not match every entry");
    return seconds;
}

// Both sorts run ascending in this order, so the result sort starts from a list already ordered by
// address.
constexpr std::pair<ProxySortKey, const char*> kSorts[] = {
    {ProxySortKey::Address, "sort by address"},
    {ProxySortKey::Result, "sort by result"},
};

Timings BenchIndexed(std::size_t count, const fs::path& text)
{
    Timings took;
    AppState state;
    {
        const Stopwatch watch;
        Require(ImportProxiesFromFile(text, state.doc), "import could not read the text");
        took.import = watch.Seconds();
    }
    // The list operations are timed on a copy: the store adds only its lock and announcements.
    ProxyList list = state.doc.Store().Snapshot();
    // Later updates and sorts touch only this copy. The save and load below go through state.
    Require(list.Count() == count, "import did not find every entry");

    // Named per size so sizes do not overwrite each other's file. BenchSize deletes the same name
    // unless --keep is given.
    const fs::path listFile = text.parent_path() / ("list-" + std::to_string(count) + ".pls");
    std::string error;
    {
        const Stopwatch watch;
        Require(SaveByExtension(listFile, state, &error), error);
        took.save = watch.Seconds();
    }
    {
        AppState loaded;
        const Stopwatch watch;
        // A fresh AppState makes the load start empty. error carries the reason into the exception
        // when the call fails.
        Require(LoadByExtension(listFile, loaded, &error), error);
        took.load = watch.Seconds();
        const ProxyList& back = loaded.doc.Store().Snapshot();
        Require(back.Count() == count, "load did not read every entry");
        // Comparing the first, middle and last positions checks that the load kept the saved order
        // without a full scan. With count 1, all three are position 0.
        for (std::size_t at : {std::size_t{0}, count / 2, count - 1})
            Require(SameKey(EntryAt(back, at), EntryAt(list, at)), "load changed the order");
    }
    {
        bool allFound = true;
        const Stopwatch watch;
        ForEachScattered(count,
                         [&](std::size_t i) { allFound &= list.UpdateResult(ResultFor(i)); });
        took.update = watch.Seconds();
        Require(allFound, "an update missed its entry");
    }
    for (const auto& [key, name] : kSorts) {
        const Stopwatch watch;
        list.SortBy(key, SortDirection::Ascending);
        (key == ProxySortKey::Address ? took.sortAddress : took.sortResult) = watch.Seconds();
        // Verification runs after the time is taken, so it is not counted.
        RequireSorted(list, EntryAt, key);
    }
    return took;
}

// Runs the same import, update and sort steps on NaiveProxyList, with no save or load, so those
// fields stay 0. The stream is opened before the stopwatch starts, so opening the file is not
// timed.
Timings BenchNaive(std::size_t count, const fs::path& text)
{
    Timings took;
    NaiveProxyList list;
    {
        std::ifstream in(text, std::ios::binary);
        const Stopwatch watch;
        ExtractProxiesFromStream(in, kImportChunkSize,
                                 [&list](const ProxyServer& entry) { return list.AddNew(entry); });
        took.import = watch.Seconds();
    }
    Require(list.Count() == count, "the naive import did not find every entry");
    {
        bool allFound = true;
        const Stopwatch watch;
        ForEachScattered(count,
                         [&](std::size_t i) { allFound &= list.UpdateResult(ResultFor(i)); });
        took.update = watch.Seconds();
        Require(allFound, "a naive update missed its entry");
    }
    // Adapts At to the getter shape RequireSorted takes, returning a reference instead of a copy.
    const auto at = [](const NaiveProxyList& l, std::size_t i) -> const ProxyServer& {
        return l.At(i);
    };
    for (const auto& [key, name] : kSorts) {
        const Stopwatch watch;
        list.SortBy(key, SortDirection::Ascending);
        (key == ProxySortKey::Address ? took.sortAddress : took.sortResult) = watch.Seconds();
        RequireSorted(list, at, key);
    }
    return took;
}

// Decimal megabytes: 12345678 bytes prints as 12.3 MB.
std::string MegaBytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

// getrusage reports the highest resident size since the process started. Each size's figure
// therefore includes memory from earlier sizes and never goes down.
double PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024; // kilobytes on Linux
}

// Generates the text for one size and times grep on it as the baseline. It then times the indexed
// list and, up to naiveUpTo, the unindexed one, adding rows that compare each against the grep
// time or the indexed time.
void BenchSize(std::size_t count, const Settings& settings, BenchTable& table)
{
    const fs::path text = settings.folder / ("import-" + std::to_string(count) + ".html");
    const std::size_t bytes = WriteImportText(text, count);
    std::printf("%zu entries: %s of text\n", count, MegaBytes(static_cast<double>(bytes)).c_str());

    // The baseline is also the fastest of repeat runs, so both sides of each ratio are minimums.
    double grep = TimeGrep(text, count);
    for (std::size_t i = 1; i < settings.repeat; ++i)
        grep = std::min(grep, TimeGrep(text, count));
    table.Add(
        {count, "grep -oE | wc -l (baseline), " + MegaBytes(static_cast<double>(bytes)), grep, ""});
    // Each run imports from the text again, so no run starts from a list already sorted or
    // updated.
    const Timings took = Fastest(settings.repeat, [&] { return BenchIndexed(count, text); });
    table.Add({count, "import", took.import, Ratio(took.import, grep, "the grep time")});
    table.Add({count, "save .pls", took.save, ""});
    table.Add({count, "load .pls", took.load, ""});
    table.Add({count, "update results", took.update, ""});
    table.Add({count, "sort by address", took.sortAddress, ""});
    table.Add({count, "sort by result", took.sortResult, ""});

    if (count <= settings.naiveUpTo) {
        const Timings naive = Fastest(settings.repeat, [&] { return BenchNaive(count, text); });
        const char* slower = "the indexed list's time";
        // Ratios divide the unindexed time by the indexed one, so 412x means 412 times slower.
        // Ratio leaves the column empty when the indexed time is 0.
        table.Add({count, "import, unindexed list", naive.import,
                   Ratio(naive.import, took.import, slower)});
        table.Add({count, "update results, unindexed list", naive.update,
                   Ratio(naive.update, took.update, slower)});
        table.Add({count, "sort by address, insertion sort", naive.sortAddress,
                   Ratio(naive.sortAddress, took.sortAddress, slower)});
        table.Add({count, "sort by result, insertion sort", naive.sortResult,
                   Ratio(naive.sortResult, took.sortResult, slower)});
    }
    std::printf("  peak resident memory so far: %s\n", MegaBytes(PeakResidentBytes()).c_str());
    if (!settings.keep) {
        std::error_code ignored;
        // Removal errors are ignored, so a missing file does not end the run. The folder itself is
        // left for Main.
        fs::remove(text, ignored);
        fs::remove(settings.folder / ("list-" + std::to_string(count) + ".pls"), ignored);
    }
}

void PrintUsage(std::ostream& out)
{
    out << "usage: tessival-bench-lists [--sizes N,N,...] [--naive-up-to N] [--repeat N]\n"
           "                            [--dir DIR] [--keep]\n"
           "  --sizes        entry counts to measure (default 10000,100000,1000000)\n"
           "  --naive-up-to  largest count also run on the unindexed list (default 10000)\n"
           "  --repeat       runs of each measurement; the fastest is shown (default 3)\n"
           "  --dir          folder for the generated files (default: a new folder in $TMPDIR)\n"
           "  --keep         leave the generated text and list files there\n";
}

// The whole text must be digits that fit size_t, so '12x', '' and '-1' give nullopt. Zero passes
// here, and callers reject it where it makes no sense.
std::optional<std::size_t> ParseCount(std::string_view text)
{
    std::size_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<Settings> ParseArguments(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // Without a following word, a flag that takes a value falls through to the final else and
        // is reported as a usage error.
        const bool hasValue = i + 1 < argc;
        if (word == "--sizes" && hasValue) {
            // A later --sizes replaces the earlier counts rather than adding to them.
            settings.sizes.clear();
            std::string_view list = argv[++i];
            while (!list.empty()) {
                const std::size_t comma = list.find(',');
                const auto count = ParseCount(list.substr(0, comma));
                if (!count || *count == 0)
                    return std::nullopt;
                settings.sizes.push_back(*count);
                // npos from find makes substr take the rest. '10,20' gives 10 then 20, '10,,20'
                // fails on the empty piece, and a trailing comma is accepted.
                list = comma == std::string_view::npos ? "" : list.substr(comma + 1);
            }
        } else if (word == "--naive-up-to" && hasValue) {
            const auto count = ParseCount(argv[++i]);
            if (!count)
                return std::nullopt;
            // 0 is allowed here and turns the unindexed runs off, since every size is at least 1.
            settings.naiveUpTo = *count;
        } else if (word == "--repeat" && hasValue) {
            const auto count = ParseCount(argv[++i]);
            if (!count || *count == 0)
                return std::nullopt;
            settings.repeat = *count;
        } else if (word == "--dir" && hasValue) {
            settings.folder = argv[++i];
        } else if (word == "--keep") {
            settings.keep = true;
        } else {
            return std::nullopt;
        }
    }
    // An empty list, as from --sizes with an empty value, is a usage error.
    return settings.sizes.empty() ? std::nullopt : std::optional(settings);
}

} // namespace

// --help counts only as the sole argument. Usage errors exit with 2, and a failed check or I/O
// error exits with 1 after printing its message.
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
    // Only a folder made here is removed at the end. A --dir folder stays, though BenchSize still
    // deletes the files it wrote there unless --keep is given.
    const bool ownFolder = settings->folder.empty();
    int status = 0;
    try {
        if (ownFolder)
            settings->folder = MakeTemporaryFolder();
        else
            fs::create_directories(settings->folder);
        BenchTable table;
        for (std::size_t count : settings->sizes)
            BenchSize(count, *settings, table);
        table.Print();
    } catch (const std::exception& error) {
        std::cerr << "tessival-bench-lists: " << error.what() << "\n";
        status = 1;
    }
    // The empty check covers MakeTemporaryFolder throwing before the folder was set.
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
