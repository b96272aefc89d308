// The check history at 100,000 entries x 30 checks: its size on disk, the one read of every
// summary, and the list view's sort by success rate beside the sort by time. Run on demand on
// the offscreen platform:
//   QT_QPA_PLATFORM=offscreen ./build/bench/history/tessival-bench-history
#include "BenchTable.h"
#include "core/AppState.h"
#include "core/TessivalDoc.h"
#include "history/CheckHistory.h"
#include "history/HistorySnapshot.h"
#include "store/OpenStore.h"
#include "ui/CTessivalView.h"
#include "ui/ProxyListModel.h"

#include <QApplication>
#include <QHeaderView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace tessival;

namespace {

// 100,000 entries times 30 checks make 3,000,000 history rows.
constexpr std::size_t kEntries = 100000;
constexpr std::size_t kChecks = 30;
// Time in seconds of the first run; each later run is 3,600 s after the previous one.
constexpr std::int64_t kStart = 1'750'000'000;

void FillList(CTessivalDoc& doc)
{
    const char* const types[] = {"HTTP", "HTTPS", "FTP", "SOCKS4", "SOCKS5"};
    for (std::size_t i = 0; i < kEntries; ++i) {
        ProxyServer entry;
        // Types cycle every five entries and ports every 50,000, while each address is distinct:
        // entry 99,999 is 127.1.134.159.
        entry.type = types[i % 5];
        entry.address = 0x7F000000u + static_cast<std::uint32_t>(i);
        entry.port = static_cast<std::uint16_t>(1024 + i % 50000);
        entry.status = i % 3 == 0 ? ProxyStatus::Working : ProxyStatus::NotConnected;
        // Times run from 0 to 9.76 s in steps of 0.01, so the time sort meets many ties: entry
        // 1,000 gets 23 / 100 = 0.23 s.
        entry.time = static_cast<double>(i % 977) / 100.0;
        doc.AddAndShow(entry);
    }
}

// Thirty hourly check runs over the whole list, as the runs write them: each run one batch per
// 512 entries. Free lists fail most checks; the reasons are the common ones.
double WriteHistory(const CTessivalDoc& doc, const std::filesystem::path& folder)
{
    std::string note;
    auto store = OpenStore(folder, note);
    if (!store || !CreateHistoryTables(*store))
        std::abort();
    const char* const reasons[] = {"timed out connecting", "refused",
                                   "proxy refused the tunnel (SOCKS reply 0x05)"};
    HistoryOptions limits;
    // The watch spans opening the store, creating the tables and every append.
    bench::Stopwatch watch;
    for (std::size_t run = 0; run < kChecks; ++run) {
        const std::int64_t at = kStart + static_cast<std::int64_t>(run) * 3600;
        HistoryBatch batch;
        ProxyServer entry;
        for (std::size_t i = 0; doc.Store().GetAt(i, entry); ++i) {
            HistoryCheck check;
            check.checkedAt = at;
            // The working entries rotate with the run, so each entry works in exactly 10 of the 30
            // runs and every success rate comes out at one third.
            const bool works = (i + run) % 3 == 0;
            check.status = works ? ProxyStatus::Working : ProxyStatus::NotConnected;
            // Working checks take 0.05 to 4.04 s: entry 1 in run 2 gives (7 + 2) % 400 = 9, so
            // 0.14 s.
            check.seconds = works ? 0.05 + static_cast<double>((i * 7 + run) % 400) / 100.0 : 0.0;
            check.reason = works ? "" : reasons[(i + run) % 3];
            check.level = works ? "elite" : "";
            check.exitAddress = works ? "127.0.0.2" : "";
            // Marks working checks with attempt 1 on runs 0, 5, 10, 15, 20 and 25.
            check.attempt = run % 5 == 0 && works ? 1 : 0;
            batch.emplace_back(entry, std::move(check));
            if (batch.size() == 512) {
                if (!AppendHistory(*store, batch, limits, at))
                    std::abort();
                batch.clear();
            }
        }
        // Appends what remains after the last full batch: 100,000 = 195 x 512 + 160, so 160
        // checks.
        if (!AppendHistory(*store, batch, limits, at))
            std::abort();
    }
    return watch.Seconds();
}

double FileMiB(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A missing or unreadable file reports 0 MiB.
    return error ? 0.0 : static_cast<double>(size) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    // The view is built, sized and shown before the list is filled, so the sorts and repaints
    // below work on a visible widget.
    QApplication application(argc, argv);
    AppState state;
    ui::CTessivalView view(state);
    view.resize(900, 600);
    view.show();
    FillList(state.doc);
    // Lets the view process the 100,000 additions before any timing starts.
    QApplication::processEvents();

    std::string folder =
        (std::filesystem::temp_directory_path() / "tessival-bench-history-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so afterwards folder names the
    // created directory.
    if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    const double written = WriteHistory(state.doc, folder);
    const double mib = FileMiB(std::filesystem::path(folder) / kStoreFileName);
    // The batch count is (100,000 + 511) / 512 = 196 per run, times 30 = 5,880.
    std::printf("history of %zu entries x %zu checks: %.1f MiB on disk (goal < 200 MB), written "
                "in %.1f s (%zu batches of 512)\n\n",
                kEntries, kChecks, mib, written, kChecks * ((kEntries + 511) / 512));

    bench::BenchTable table;
    // Baseline: the sort by the time column, which the list knows itself.
    bench::Stopwatch timeWatch;
    // Emitting the header's click signal directly runs the same sort a user's click would;
    // processEvents lets queued work finish before the watch is read.
    view.horizontalHeader()->sectionClicked(ui::ProxyListModel::Result);
    QApplication::processEvents();
    const double baseline = timeWatch.Seconds();
    table.Add({kEntries, "sort by time (baseline)", baseline, ""});

    bench::Stopwatch readWatch;
    std::string note;
    // The read and the repaint are timed together, so the figure covers fetching the summaries and
    // drawing them.
    view.ListModel()->SetHistory(HistorySnapshot::Read(folder, note));
    view.viewport()->repaint();
    const double read = readWatch.Seconds();
    table.Add(
        {kEntries, "every summary read and shown", read, bench::Ratio(read, baseline, "baseline")});
    // Each column is clicked once after the history is loaded, and each sort is set against the
    // time-sort baseline.
    for (const int column : {ui::ProxyListModel::SuccessRate, ui::ProxyListModel::MedianTime,
                             ui::ProxyListModel::ConsecutiveFailures}) {
        bench::Stopwatch watch;
        // As a click on the header sorts (goal for the success rate: < 1 s).
        view.horizontalHeader()->sectionClicked(column);
        QApplication::processEvents();
        const double seconds = watch.Seconds();
        table.Add(
            {kEntries,
             "sort by " + view.model()->headerData(column, Qt::Horizontal).toString().toStdString(),
             seconds, bench::Ratio(seconds, baseline, "baseline")});
    }
    table.Print();
    std::filesystem::remove_all(folder);
    return 0;
}
