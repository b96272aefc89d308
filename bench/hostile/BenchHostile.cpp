// tessival-cli download and refresh with hostile sources beside a good one: time and peak
// memory of each, against the good source alone measured in the same run, and how long
// Ctrl-C takes to end a download. Run inside a private network namespace (README.md).
#include "BenchTable.h"
#include "HostilePeer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessival::bench {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Die(const std::string& why)
{
    std::cerr << "tessival-bench-hostile: " << why << '\n';
    std::exit(1);
}

struct Outcome {
    int exitCode = -1;
    double seconds = 0.0;       // from the start, or from Ctrl-C when one was sent
    double peakMegabytes = 0.0; // the child's largest resident set
    std::string out;
};

// Runs tessival-cli on `home` with `words`, under an address-space limit when `limitBytes` is
// not 0; Ctrl-C once `interruptWhen` holds, when given.
Outcome RunCli(const fs::path& home, const std::vector<std::string>& words,
               std::uint64_t limitBytes = 0, const std::function<bool()>& interruptWhen = {})
{
    const fs::path outFile = home / "bench-out.txt";
    std::vector<std::string> argv = {TESSIVAL_CLI, "--home", home.string()};
    argv.insert(argv.end(), words.begin(), words.end());
    // What this process has written and not flushed would be written again by the child.
    std::cout.flush();
    std::fflush(nullptr);
    const Stopwatch started;
    const pid_t child = ::fork();
    if (child < 0)
        Die("fork");
    if (child == 0) {
        if (limitBytes > 0) {
            const rlimit limit{limitBytes, limitBytes};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (!std::freopen(outFile.c_str(), "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            ::_exit(127);
        std::vector<char*> args;
        for (std::string& word : argv)
            args.push_back(word.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    std::optional<Stopwatch> interrupted;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(child, &status, interruptWhen ? WNOHANG : 0, &usage);
        if (done == child)
            break;
        if (!interrupted && interruptWhen()) {
            ::kill(child, SIGINT);
            interrupted.emplace();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Outcome outcome;
    outcome.seconds = interrupted ? interrupted->Seconds() : started.Seconds();
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::ostringstream text;
    text << std::ifstream(outFile).rdbuf();
    outcome.out = text.str();
    return outcome;
}

// A data folder with the given sources and options.
fs::path Folder(const std::string& name, const std::vector<std::string>& urls,
                const std::vector<std::pair<std::string, std::string>>& options)
{
    const fs::path home = fs::temp_directory_path() / ("tessival-bench-hostile-" + name);
    fs::remove_all(home);
    fs::create_directories(home);
    for (const std::string& url : urls) {
        if (RunCli(home, {"web", "add", url}).exitCode != 0)
            Die("web add " + url);
    }
    for (const auto& [option, value] : options) {
        if (RunCli(home, {"options", "set", option, value}).exitCode != 0)
            Die("options set " + option);
    }
    return home;
}

std::string Peak(const Outcome& outcome, const Outcome& baseline)
{
    std::ostringstream text;
    text.precision(0);
    text << std::fixed << "peak " << outcome.peakMegabytes << " MB ("
         << Ratio(outcome.peakMegabytes, baseline.peakMegabytes, "the good page's") << "), exit "
         << outcome.exitCode;
    return text.str();
}

int Main()
{
    const HostilePeer good(HostilePeer::Kind::Page, "127.0.0.5:3128\n127.0.0.6:1080\n");
    const HostilePeer endless(HostilePeer::Kind::Endless);
    const HostilePeer bomb(HostilePeer::Kind::Gzip,
                           GzipRepeat("127.0.0.7:8080\n", std::uint64_t{200} << 20));
    const std::vector<std::pair<std::string, std::string>> timeout = {{"download.timeout", "20"}};
    constexpr std::uint64_t kLimit = std::uint64_t{3} << 29; // 1.5 GiB

    BenchTable table;
    const Outcome baseline = RunCli(Folder("good", {good.Url()}, timeout), {"download"}, kLimit);
    table.Add({2, "download: good page (baseline)", baseline.seconds, Peak(baseline, baseline)});
    const Outcome withEndless =
        RunCli(Folder("endless", {good.Url(), endless.Url()}, timeout), {"download"}, kLimit);
    table.Add(
        {200002, "download: good + endless", withEndless.seconds, Peak(withEndless, baseline)});
    const Outcome withBomb =
        RunCli(Folder("bomb", {good.Url(), bomb.Url()}, timeout), {"download"}, kLimit);
    table.Add({3, "download: good + gzip 200 MiB", withBomb.seconds, Peak(withBomb, baseline)});

    // Three refreshes of all three under the limit: the hostile two end disabled.
    const fs::path all = Folder("refresh", {good.Url(), endless.Url(), bomb.Url()}, timeout);
    for (int run = 1; run <= 3; ++run) {
        const Outcome refresh = RunCli(all, {"refresh"}, kLimit);
        table.Add({0, "refresh " + std::to_string(run) + " of all three, 1.5 GiB", refresh.seconds,
                   Peak(refresh, baseline)});
    }
    std::cout << RunCli(all, {"web", "list"}).out << '\n';

    // Ctrl-C: seconds from the signal to the end of the process, the state saved.
    for (const auto& [cap, after] : {std::pair<std::string, std::uint64_t>{"200000", 1u << 20},
                                     {"200000", 5u << 19},
                                     {"100000000", 16u << 20}}) {
        auto options = timeout;
        options.emplace_back("download.max-entries-per-page", cap);
        options.front().second = "300";
        const std::uint64_t from = endless.Sent();
        const Outcome stopped =
            RunCli(Folder("interrupt", {good.Url(), endless.Url()}, options), {"download"}, 0,
                   [&] { return endless.Sent() - from > after; });
        table.Add({(after / 14), "Ctrl-C, " + std::to_string(after >> 10) + " KiB in, cap " + cap,
                   stopped.seconds, Peak(stopped, baseline)});
    }
    std::cout << "tessival-cli with hostile sources (seconds; Ctrl-C rows: from the signal)\n";
    table.Print();
    return 0;
}

} // namespace
} // namespace tessival::bench

int main()
{
    return tessival::bench::Main();
}
