// A check of 100,000 refused entries with the history kept, against the C epoll client doing
// the same connects, in one run; and the database's size after the first check and per
// further check. Run on demand inside a network namespace with only loopback:
//   unshare --net sh -c 'ip link set lo up && ./build/bench/history/tessival-bench-history-check'
// Options: --entries N (100000), --in-flight N (5000), --checks N (3), --retries N (1, as the
// history's option has it: each refused entry is probed 1 + N times, and so the C client connects
// to each address 1 + N times).
#include "BenchProcess.h"
#include "BenchTable.h"
#include "check/CheckRun.h"
#include "check/TrustCheck.h"
#include "core/TessivalDoc.h"
#include "runs/ConsoleJobMonitor.h"
#include "store/StoreDatabase.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace tessival;

namespace {

// A loopback port nothing listens on: bound once, then let go.
std::uint16_t RefusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        std::abort();
    ::close(fd);
    return ntohs(local.sin_port);
}

// Entry i is 127.1.0.1 + i: distinct addresses, every one on loopback.
std::uint32_t AddressOf(std::size_t i)
{
    return 0x7F010001u + static_cast<std::uint32_t>(i);
}

void Fill(CTessivalDoc& doc, std::size_t entries, std::uint16_t port, std::uint32_t inFlight)
{
    for (std::size_t i = 0; i < entries; ++i) {
        ProxyServer entry;
        entry.type = "SOCKS5";
        entry.address = AddressOf(i);
        entry.port = port;
        doc.Store().AddLoaded(entry);
    }
    CheckOptions options;
    options.threads = inFlight;
    options.connectTimeoutMs = 5000;
    options.checkTimeoutMs = 5000;
    doc.SetCheckOptions(options, {"http://verify.test:8080/", "ok", "https://verify.test/", "ok",
                                  "ftp://ftp.test/"});
}

// The C client's seconds for the same connects, as it reports them.
double EpollSeconds(const std::filesystem::path& addresses, std::uint16_t port,
                    std::uint32_t inFlight)
{
    const std::string command = std::string(TESSIVAL_BENCH_EPOLL_CHECKER) + " socks5 " +
                                addresses.string() + " " + std::to_string(port) +
                                " verify.test:8080 / ok " + std::to_string(inFlight);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        std::abort();
    std::size_t checked = 0;
    std::size_t working = 0;
    double seconds = 0;
    const int read =
        std::fscanf(pipe, "checked %zu working %zu seconds %lf", &checked, &working, &seconds);
    ::pclose(pipe);
    if (read != 3)
        std::abort();
    return seconds;
}

// One check of the whole list as the command line runs it, the database opened and closed
// around it (the close leaves the write-ahead log); the seconds until it is closed.
// Without `keep`, the same run writes nothing: what the check costs without the history.
double CheckWithHistory(CTessivalDoc& doc, const std::filesystem::path& folder,
                        std::uint32_t retries, bool keep = true)
{
    bench::DiscardBuffer discard;
    std::ostream nowhere(&discard);
    bench::Stopwatch watch;
    {
        TrustSession session = OpenTrustSession(folder);
        if (!session.store)
            std::abort();
        session.run.options.endToEnd = false; // no verify pages to fetch
        session.run.options.judgeUrl.clear();
        session.run.history.retries = retries;
        if (!keep)
            session.run.store = nullptr;
        ConsoleJobMonitor monitor(nowhere, false, false);
        const CheckRunResult result =
            StartCheckRun(doc, ProxyFilter::All, monitor, nullptr, {}, &session.run);
        if (result.failed != doc.Store().Count() || !result.trustNote.empty())
            std::abort();
    }
    return watch.Seconds();
}

std::uintmax_t DatabaseBytes(const std::filesystem::path& folder)
{
    std::uintmax_t bytes = 0;
    for (const char* name : {"Tessival.db", "Tessival.db-wal"}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(folder / name, error);
        bytes += error ? 0 : size;
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t entries = 100000;
    std::uint32_t inFlight = 5000;
    std::size_t checks = 3;
    std::uint32_t retries = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string word = argv[i];
        if (word == "--entries")
            entries = std::stoul(argv[i + 1]);
        else if (word == "--in-flight")
            inFlight = static_cast<std::uint32_t>(std::stoul(argv[i + 1]));
        else if (word == "--checks")
            checks = std::stoul(argv[i + 1]);
        else if (word == "--retries")
            retries = static_cast<std::uint32_t>(std::stoul(argv[i + 1]));
    }
    bench::RaiseOpenFilesLimit();
    std::string folder =
        (std::filesystem::temp_directory_path() / "tessival-bench-history-check-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    const std::uint16_t port = RefusedPort();
    const std::filesystem::path addresses = std::filesystem::path(folder) / "addresses.txt";
    {
        std::ofstream out(addresses);
        for (std::uint32_t round = 0; round <= retries; ++round) {
            for (std::size_t i = 0; i < entries; ++i) {
                in_addr address{htonl(AddressOf(i))};
                out << inet_ntoa(address) << '\n';
            }
        }
    }
    const std::filesystem::path home = std::filesystem::path(folder) / "home";
    std::filesystem::create_directory(home);
    CTessivalDoc doc;
    Fill(doc, entries, port, inFlight);

    bench::BenchTable table;
    const double epoll = EpollSeconds(addresses, port, inFlight);
    table.Add({entries,
               "C epoll client, the same " + std::to_string(retries + 1) +
                   " connects an entry (baseline)",
               epoll, ""});
    const double bare = CheckWithHistory(doc, home, retries, false);
    table.Add(
        {entries, "check without the database", bare, bench::Ratio(bare, epoll, "the C time")});
    std::uintmax_t before = 0;
    for (std::size_t run = 1; run <= checks; ++run) {
        const double seconds = CheckWithHistory(doc, home, retries);
        const std::uintmax_t bytes = DatabaseBytes(home);
        const double perEntry =
            static_cast<double>(run == 1 ? bytes : bytes - before) / static_cast<double>(entries);
        char size[160];
        std::snprintf(size, sizeof size, "; database %s %.1f bytes an entry",
                      run == 1 ? "after it:" : "grew", perEntry);
        table.Add({entries,
                   "check " + std::to_string(run) + " with history at " + std::to_string(inFlight) +
                       " in flight",
                   seconds, bench::Ratio(seconds, epoll, "the C time") + size});
        before = bytes;
    }
    table.Print();
    std::printf("\ngoals: each check with history at most 2x the C time; at most 150 bytes an "
                "entry after the first check, 40 per further check\n");
    std::filesystem::remove_all(folder);
    return 0;
}
