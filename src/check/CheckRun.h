#pragma once

#include "core/ProxyServer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessival {

class BrowserProxySettings;
class CTessivalDoc;
class JobMonitor;
struct TrustRun;

struct CheckRunResult {
    bool started = false;    // false: nothing to check, no worker, or the probes not ready
    std::uint64_t items = 0; // matching entries when the run started
    std::uint64_t checked = 0;
    std::uint64_t working = 0;
    std::uint64_t failed = 0;
    double seconds = 0.0; // from the start of the workers to the end of the last one
    bool stopped = false; // Stop was asked: what was in flight or not yet taken is unchanged
    // "a.b.c.d:port" of the fastest working HTTP proxy when the options ask to make it the
    // browser proxy (handed to the browser settings when there are any); empty otherwise.
    std::string browserProxy;
    // With a TrustRun: the proxies that passed, by the judge's level.
    std::uint64_t transparent = 0;
    std::uint64_t anonymous = 0;
    std::uint64_t elite = 0;
    std::string trustNote; // why the judge or the database could not serve the run
    // Verify pages that the run could not compare proxies' answers with, and why; each once.
    std::vector<std::string> pageNotes;
    // "Remove after N consecutive failures": N (0: off) and the entries it removed.
    std::uint32_t removeAfterFailures = 0;
    std::uint64_t evicted = 0;
    // Entries of unknown type whose type was found, and of those the ones that the list held
    // with that type already: they became one.
    std::uint64_t typesFound = 0;
    std::uint64_t mergedByType = 0;
};

// Checks every entry of the document's list that matches `filter` with the document's check
// options and active check set, reporting into `monitor`, then carries out the automatic
// actions the options choose; results go into the list in batches as they come. `browser` may be
// null: the browser proxy is then left alone. `caBundle`: authorities trusted for HTTPS beside the
// system's; empty: the trust options' file, if any. `trust`: the options beside the settings file
// (end-to-end checks, judge, facts written to the database); null checks exactly as the probes
// alone do. Only one run is active on a document at a time (its RunGate); a second one does not
// start.
CheckRunResult StartCheckRun(CTessivalDoc& doc, ProxyFilter filter, JobMonitor& monitor,
                             BrowserProxySettings* browser, const std::string& caBundle = {},
                             TrustRun* trust = nullptr);

// As StartCheckRun, for the entries at `positions` only (the rows a user selected); positions
// past the list's end are left out.
CheckRunResult StartCheckRunAt(CTessivalDoc& doc, std::vector<std::size_t> positions,
                               JobMonitor& monitor, BrowserProxySettings* browser,
                               const std::string& caBundle = {}, TrustRun* trust = nullptr);

} // namespace tessival
