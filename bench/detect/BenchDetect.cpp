// The check of entries that came without a type, against the same entries checked with their
// types known, in one run, on entries that all answer: half behind squid, half behind dante.
// Run inside a private network namespace (see README.md).
#include "BenchProcess.h"
#include "BenchTable.h"
#include "check/CheckRun.h"
#include "check/TrustCheck.h"
#include "core/TessivalDoc.h"
#include "runs/ConsoleJobMonitor.h"
#include "store/OpenStore.h"
#include "store/TypeMarks.h"
#include "support/TempDir.h"
#include "support/net/LoopbackServers.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace tessival::bench {
namespace {

constexpr char kVerify[] = "tessival-bench-verify";
// One address per entry, each half in its own block of loopback.
constexpr std::uint32_t kSquidFirst = 0x7F010001; // 127.1.0.1
constexpr std::uint32_t kDanteFirst = 0x7F020001; // 127.2.0.1

[[noreturn]] void Die(const std::string& why)
{
    std::cerr << "tessival-bench-detect: " << why << '\n';
    std::exit(1);
}

struct Peers {
    std::uint16_t squid;
    std::uint16_t dante;
    std::string verifyUrl;
};

// The entries as the list holds them: with their types, or all with the import's default.
std::vector<ProxyServer> Entries(const Peers& peers, std::size_t count, bool known)
{
    std::vector<ProxyServer> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const auto n = static_cast<std::uint32_t>(i / 2);
        ProxyServer entry;
        entry.type = "HTTP";
        if (i % 2 == 0) {
            entry.address = kSquidFirst + n;
            entry.port = peers.squid;
        } else {
            entry.type = known ? "SOCKS5" : "HTTP";
            entry.address = kDanteFirst + n;
            entry.port = peers.dante;
        }
        entries.push_back(entry);
    }
    return entries;
}

struct Round {
    double seconds = 1e9;
    std::uint64_t working = 0;
};

// One check run over the entries; with `detect`, every entry is marked "type unknown" first.
Round TimeCheck(const Peers& peers, std::size_t count, std::uint32_t workers, bool detect)
{
    test::TempDir home;
    std::string note;
    const auto store = OpenStore(home.Path(), note);
    if (!store)
        Die("no database: " + note);
    CTessivalDoc doc;
    CheckOptions options;
    options.threads = workers;
    options.connectTimeoutMs = 5000;
    options.checkTimeoutMs = 45000;
    doc.SetCheckOptions(
        options, {peers.verifyUrl, kVerify, "https://127.0.0.1:1/", kVerify, "ftp://127.0.0.1:1/"});
    const std::vector<ProxyServer> entries = Entries(peers, count, !detect);
    for (const ProxyServer& entry : entries)
        if (!doc.Store().AddNew(entry))
            Die("entry refused");
    if (detect && !MarkTypeUnknown(*store, entries))
        Die("the entries could not be marked");

    DiscardBuffer discard;
    std::ostream nowhere(&discard);
    ConsoleJobMonitor monitor(nowhere, false, false);
    TrustRun trust;
    trust.options.endToEnd = true;
    trust.options.detectType = detect;
    trust.store = store.get();
    const CheckRunResult result =
        StartCheckRun(doc, ProxyFilter::All, monitor, nullptr, {}, &trust);
    const std::uint64_t expected = count; // every entry answers
    if (result.working != expected)
        Die(std::string(detect ? "detection" : "known types") + ": " +
            std::to_string(result.working) + " of " + std::to_string(expected) + " working");
    if (detect) {
        // The work was done, not skipped: squid's entries are HTTP, dante's SOCKS5, no twins.
        ProxyServer entry;
        for (std::size_t i = 0; doc.Store().GetAt(i, entry); ++i) {
            const std::string want = entry.port == peers.dante ? "SOCKS5" : "HTTP";
            if (entry.type != want)
                Die("an entry at port " + std::to_string(entry.port) + " came out " + entry.type);
        }
        if (doc.Store().Count() != count)
            Die("the list changed size: " + std::to_string(doc.Store().Count()));
    }
    return {result.seconds, result.working};
}

int Main(int argc, char** argv)
{
    std::size_t entries = 2000;
    std::uint32_t workers = 500;
    int rounds = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--entries" && i + 1 < argc)
            entries = std::stoul(argv[++i]);
        else if (arg == "--workers" && i + 1 < argc)
            workers = static_cast<std::uint32_t>(std::stoul(argv[++i]));
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::stoi(argv[++i]);
        else
            Die("usage: tessival-bench-detect [--entries N] [--workers N] [--rounds N]");
    }
    RaiseOpenFilesLimit();

    using namespace test::net;
    const NginxServer web(std::vector<WebPage>{{"/verify.html", std::string("<p>") + kVerify}});
    const DanteServer dante(DanteOptions{.listenOnAllAddresses = true});
    const SquidServer squid(SquidOptions{.listenOnAllAddresses = true});
    const Peers peers{squid.Port(), dante.Port(), web.HttpUrl("/verify.html")};

    Round known;
    Round detected;
    // The sides alternate, each going first in every other round; each keeps its best.
    for (int round = 0; round < rounds; ++round) {
        for (const bool detect : {round % 2 == 1, round % 2 == 0}) {
            const Round r = TimeCheck(peers, entries, workers, detect);
            Round& best = detect ? detected : known;
            if (r.seconds < best.seconds)
                best = r;
        }
    }
    BenchTable table;
    table.Add({entries, "check, types known", known.seconds, ""});
    table.Add({entries, "check, types found", detected.seconds,
               Ratio(detected.seconds, known.seconds, "the time with types known")});
    std::cout << "Type detection, " << workers
              << " workers (half squid, half dante, every entry answering)\n";
    table.Print();
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", detected.seconds / known.seconds);
    std::cout << "ratio " << ratio << " (goal: at most 1.3)\n";
    return 0;
}

} // namespace
} // namespace tessival::bench

int main(int argc, char** argv)
{
    return tessival::bench::Main(argc, argv);
}
