/*
 * Ranks entries by their history's ReliabilityScore, either as a bounded list of the best
 * positions or as a score function applied one entry at a time.
 */
#include "history/ReliabilityRanking.h"

#include <algorithm>

namespace tessival {

std::vector<std::size_t> MostReliable(const std::vector<ProxyServer>& entries,
                                      const HistorySnapshot& history, std::size_t n,
                                      const std::function<bool(const ProxyServer&)>& eligible)
{
    struct Ranked {
        double score;
        double time;
        std::size_t position;
    };
    std::vector<Ranked> ranked;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!eligible(entries[i]))
            continue;
        const HistorySummary* summary = history.Find(entries[i]);
        ranked.push_back({summary ? ReliabilityScore(*summary) : 0.0, entries[i].time, i});
    }
    // Only the first keep elements get ordered: with n=3 and ten ranked, the best three are sorted
    // and the other seven left unordered; an n beyond the count returns all.
    const std::size_t keep = std::min(n, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep),
                      ranked.end(), [](const Ranked& a, const Ranked& b) {
                          // Higher score, then lower time, then earlier position; positions are
                          // unique, so no two elements tie and the order is deterministic.
                          if (a.score != b.score)
                              return a.score > b.score;
                          if (a.time != b.time)
                              return a.time < b.time;
                          return a.position < b.position;
                      });
    std::vector<std::size_t> best;
    for (std::size_t i = 0; i < keep; ++i)
        best.push_back(ranked[i].position);
    return best;
}

std::function<double(const ProxyServer&)> HistoryScore(HistorySnapshot history)
{
    // The snapshot is moved into the lambda, so the function keeps its summaries after the
    // caller's copy is gone.
    return [history = std::move(history)](const ProxyServer& entry) {
        const HistorySummary* summary = history.Find(entry);
        // Times are seconds below a minute: the tie-breaker stays far below any score step.
        return (summary ? ReliabilityScore(*summary) : 0.0) - entry.time * 1e-9;
    };
}

} // namespace tessival
