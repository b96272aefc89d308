/*
 * Reads the kept check history for list output. It appends four history columns after whatever
 * columns are already defined, chaining onto the earlier text function.
 */
#include "app/cli/HistoryColumns.h"

#include "store/EntryFacts.h"

#include <cstdio>
#include <ostream>

namespace tessival::cli {

HistorySnapshot ReadListHistory(CliSession& session)
{
    std::string note;
    HistorySnapshot history = HistorySnapshot::Read(session.home, note, session.storeWait);
    if (!note.empty())
        session.err << "tessival-cli: warning: " << note << '\n';
    return history;
}

void AddHistoryColumns(ExtraColumns& columns, const HistorySnapshot& history)
{
    const std::size_t before = columns.headings.size();
    for (const char* heading :
         {"Success Rate", "Median Time", "Last Working", "Consecutive Failures"})
        columns.headings.emplace_back(heading);
    // `history` is captured by reference, so it must outlive `columns`. An entry with no summary
    // keeps the earlier texts as they are. For the others, the earlier texts are padded or cut to
    // the earlier column count so the history values land under their own headings.
    columns.texts = [&history, before,
                     earlier = std::move(columns.texts)](const ProxyServer& entry) {
        std::vector<std::string> texts = earlier ? earlier(entry) : std::vector<std::string>();
        const HistorySummary* h = history.Find(entry);
        if (h == nullptr)
            return texts;
        texts.resize(before);
        char median[32] = "";
        // Median Time stays blank when no check succeeded.
        if (h->successes > 0)
            std::snprintf(median, sizeof median, "%.2f", h->medianSeconds);
        for (std::string text :
             {SuccessRateText(*h), std::string(median), LastCheckedText(h->lastWorking),
              std::to_string(h->consecutiveFailures)})
            texts.push_back(std::move(text));
        return texts;
    };
}

} // namespace tessival::cli
