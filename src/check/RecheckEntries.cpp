/*
 * Probes each entry in turn under one configuration prepared before the first and finished after
 * the last, keeping those that come out working; if preparation fails, none pass.
 */
#include "check/RecheckEntries.h"

#include "check/Probes.h"

namespace tessival {

std::vector<ProxyServer> RecheckEntries(const CheckOptions& options, const ActiveCheckSet& checks,
                                        std::vector<ProxyServer> entries,
                                        const std::atomic<bool>& stop)
{
    std::vector<ProxyServer> passed;
    ProbeConfig config;
    if (!PrepareProbes(options.connectTimeoutMs, options.checkTimeoutMs, checks, config))
        return passed;
    for (ProxyServer& entry : entries) {
        if (stop.load())
            break;
        // Cleared first so a Working left from an earlier check cannot pass an entry this probe
        // did not judge.
        entry.status = ProxyStatus::NotChecked;
        if (ProbeProxy(config, entry) && entry.status == ProxyStatus::Working)
            passed.push_back(std::move(entry));
    }
    FinishProbes(config);
    return passed;
}

} // namespace tessival
