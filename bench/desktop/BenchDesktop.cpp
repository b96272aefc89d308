// The desktop's two heavy paths at 100,000 entries: the filter box narrowing the proxy list, and
// the progress window taking a run's reports. Run on demand on the offscreen platform:
//   QT_QPA_PLATFORM=offscreen ./build/bench/desktop/tessival-bench-desktop
#include "BenchTable.h"
#include "core/AppState.h"
#include "core/TessivalDoc.h"
#include "ui/CTessivalView.h"
#include "ui/JobMonitorWindow.h"
#include "ui/runs/MemoryRelease.h"

#include <QApplication>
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

    // Memory: the process after each of four runs of 100,000 items on 10,000 slots.
    std::printf("\nresident memory (MiB): before runs %.1f", ResidentMiB());
    for (int run = 1; run <= 4; ++run) {
        Run(kEntries, 10000);
        std::printf(", after run %d %.1f", run, ResidentMiB());
    }
    std::printf("\n");
    return 0;
}
