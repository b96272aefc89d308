// The desktop's heavy paths at 100,000 entries: the filter box narrowing the proxy list, the
// checks' facts read, shown and sorted by, and the progress window taking a run's reports. Run on
// demand on the offscreen platform:
//   QT_QPA_PLATFORM=offscreen ./build/bench/desktop/tessival-bench-desktop
#include "BenchTable.h"
#include "core/AppState.h"
#include "core/TessivalDoc.h"
#include "store/OpenStore.h"
#include "ui/CTessivalView.h"
#include "ui/JobMonitorWindow.h"
#include "ui/ProxyListModel.h"
#include "ui/runs/MemoryRelease.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace tessival;

namespace {

constexpr std::size_t kEntries = 100000;

// Resident memory of the process in MiB, from /proc.
double ResidentMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

void FillList(CTessivalDoc& doc)
{
    const char* const types[] = {"HTTP", "HTTPS", "FTP", "SOCKS4", "SOCKS5"};
    for (std::size_t i = 0; i < kEntries; ++i) {
        ProxyServer entry;
        entry.type = types[i % 5];
        entry.address = 0x7F000000u + static_cast<std::uint32_t>(i);
        entry.port = static_cast<std::uint16_t>(1024 + i % 50000);
        entry.remark = i % 7 == 0 ? "office gateway" : "";
        doc.AddAndShow(entry);
    }
}

// A synthetic run of `items` items on `slotCount` slots, as the check run reports them.
void Run(std::size_t items, int slotCount)
{
    ui::JobMonitorWindow window;
    window.SetTitle("Checking Proxy Servers");
    window.SetThreadCount(slotCount);
    window.SetRange(0, items);
    std::vector<std::thread> workers;
    constexpr int kThreads = 4;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&window, items, slotCount, t] {
            for (std::size_t i = static_cast<std::size_t>(t); i < items; i += kThreads) {
                const int slot = static_cast<int>(i % static_cast<std::size_t>(slotCount));
                const std::string text = "Proxy Server: 127.0.0.1:" + std::to_string(i) + "@HTTP";
                window.AddThreadLine(slot, "Starting to Check " + text);
                window.AddInfoLine("Starting to Check " + text);
                window.AddInfoLine(text + " unavailable");
                window.StepCompleted(1);
                window.StepFailed(1);
            }
            for (int slot = t; slot < slotCount; slot += kThreads)
                window.ThreadFinished();
        });
    }
    window.ShowModal();
    for (std::thread& worker : workers)
        worker.join();
}

// Facts for every entry, as a check run of the whole list leaves them, in a fresh data folder.
std::filesystem::path WriteFacts(const CTessivalDoc& doc)
{
    std::string folder =
        (std::filesystem::temp_directory_path() / "tessival-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    std::string note;
    auto store = OpenStore(folder, note);
    const char* const countries[] = {"DE", "US", "FR", "", "JP"};
    const char* const levels[] = {"elite", "anonymous", "transparent", ""};
    std::vector<std::pair<ProxyServer, EntryFacts>> batch;
    ProxyServer entry;
    for (std::size_t i = 0; doc.Store().GetAt(i, entry); ++i) {
        EntryFacts facts{i % 3 == 0 ? "timed out connecting" : "", levels[i % 4], "127.0.0.2",
                         countries[i % 5], 1700000000 + static_cast<std::int64_t>(i)};
        batch.emplace_back(entry, facts);
    }
    if (!store || !WriteEntryFacts(*store, batch))
        std::abort();
    return folder;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ui::KeepLargeBlocksReturnable(); // as the program does at start
    if (argc > 1 && std::string(argv[1]) == "--memory-only") {
        const int slotCount = argc > 2 ? std::atoi(argv[2]) : 10000;
        std::printf("resident memory (MiB): before runs %.1f", ResidentMiB());
        for (int run = 1; run <= 4; ++run) {
            Run(kEntries, slotCount);
            std::printf(", after run %d %.1f", run, ResidentMiB());
        }
        std::printf("\n");
        return 0;
    }
    bench::BenchTable table;

    AppState state;
    ui::CTessivalView view(state);
    view.resize(900, 600);
    view.show();
    FillList(state.doc);
    QApplication::processEvents();

    // Baseline: the same pass over every row with an empty filter, which lets each row through.
    bench::Stopwatch all;
    view.SetFilterText(QStringLiteral("x"));
    view.SetFilterText(QString());
    QApplication::processEvents();
    const double baseline = all.Seconds();
    table.Add({kEntries, "filter off and on (baseline)", baseline, ""});
    for (const char* text : {"socks", "gateway", "127.0.1", "not checked", "no such text"}) {
        bench::Stopwatch watch;
        view.SetFilterText(QString::fromLatin1(text));
        QApplication::processEvents();
        const double seconds = watch.Seconds();
        table.Add({kEntries,
                   std::string("filter \"") + text + "\": " + std::to_string(view.ShownRowCount()) +
                       " shown",
                   seconds, bench::Ratio(seconds, baseline, "baseline")});
        view.SetFilterText(QString());
    }
    table.Print();

    // The checks' facts: read once, shown, sorted by; beside the sort by a column of the list.
    const std::filesystem::path folder = WriteFacts(state.doc);
    bench::BenchTable facts;
    bench::Stopwatch sortWatch;
    state.doc.SortByColumn(ui::ProxyListModel::Address, SortDirection::Descending);
    QApplication::processEvents();
    const double sortBaseline = sortWatch.Seconds();
    facts.Add({kEntries, "sort by address (baseline)", sortBaseline, ""});
    bench::Stopwatch readWatch;
    std::string note;
    view.ListModel()->SetFacts(FactSnapshot::Read(folder, note));
    view.viewport()->repaint();
    const double read = readWatch.Seconds();
    facts.Add(
        {kEntries, "facts read and shown", read, bench::Ratio(read, sortBaseline, "baseline")});
    bench::Stopwatch paintWatch;
    for (int i = 0; i < 20; ++i)
        view.viewport()->repaint();
    const double paint = paintWatch.Seconds() / 20;
    facts.Add(
        {kEntries, "one repaint with facts", paint, bench::Ratio(paint, sortBaseline, "baseline")});
    for (const int column : {ui::ProxyListModel::Country, ui::ProxyListModel::LastChecked}) {
        bench::Stopwatch watch;
        state.doc.SortByText(
            [&](const ProxyServer& entry) { return view.ListModel()->FactText(entry, column); },
            SortDirection::Ascending);
        QApplication::processEvents();
        const double seconds = watch.Seconds();
        facts.Add(
            {kEntries,
             "sort by " + view.model()->headerData(column, Qt::Horizontal).toString().toStdString(),
             seconds, bench::Ratio(seconds, sortBaseline, "baseline")});
    }
    facts.Print();
    std::filesystem::remove_all(folder);

    // Memory: the process after each of four runs of 100,000 items on 10,000 slots.
    std::printf("\nresident memory (MiB): before runs %.1f", ResidentMiB());
    for (int run = 1; run <= 4; ++run) {
        Run(kEntries, 10000);
        std::printf(", after run %d %.1f", run, ResidentMiB());
    }
    std::printf("\n");
    return 0;
}
