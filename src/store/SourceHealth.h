#pragma once

// How each web resource fared at its downloads, keyed by its URL so the record follows the
// resource through edits of its name and through reordering of the list.

#include "store/StoreDatabase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tessival {

struct SourceHealth {
    std::int64_t lastDownload = 0; // seconds since 1970 (UTC); 0: never downloaded
    std::string outcome;           // "HTTP status 200", or why the download failed
    std::uint64_t found = 0;       // entries the page named at its last download
    std::uint64_t added = 0;       // of them, entries the list did not hold yet
    // Of the page's entries that had been checked, the share that worked, in percent; empty
    // when none of them had been checked.
    std::optional<std::uint32_t> workingPercent;
    std::uint32_t consecutiveFailures = 0;
    bool disabled = false; // skipped by download and refresh until enabled again

    bool operator==(const SourceHealth&) const = default;
};

// What one download of a page came to.
struct PageResult {
    bool answered = false; // the page arrived (an HTTP error status is no answer)
    std::string outcome;
    std::uint64_t found = 0;
    std::uint64_t added = 0;
};

inline constexpr const char* kNoProxiesOutcome = "no proxies on the page";

// The record after a download: a page that failed or named no entry is a failure; the source
// is disabled after `disableAfterFailures` failures in a row (0: never).
SourceHealth AfterDownload(SourceHealth health, const PageResult& page, std::int64_t now,
                           std::uint32_t disableAfterFailures);

bool CreateSourceHealthTable(StoreDatabase& store);
std::unordered_map<std::string, SourceHealth> ReadAllSourceHealth(StoreDatabase& store);
// Writes every record in one transaction.
bool WriteSourceHealth(StoreDatabase& store,
                       const std::unordered_map<std::string, SourceHealth>& byUrl);

// "found, new, working %, last outcome" as lists show them; "disabled" before the outcome of
// a disabled source.
std::string WorkingPercentText(const SourceHealth& health);
std::string OutcomeText(const SourceHealth& health);

} // namespace tessival
