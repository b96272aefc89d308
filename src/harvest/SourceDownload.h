#pragma once

// A download run over the web resources that are not disabled, with each one's health kept in
// the database beside the settings file.

#include "harvest/DownloadRun.h"
#include "store/RefreshOptions.h"
#include "store/SourceHealth.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessival {

class StoreDatabase;

struct SourceDownload {
    DownloadTally tally;
    std::size_t sources = 0;  // sources downloaded
    std::size_t failed = 0;   // of them, failed (an answer without entries included)
    std::size_t disabled = 0; // sources skipped as disabled, or disabled by this run
    std::uint64_t found = 0;  // distinct entries the pages named
    std::size_t settled = 0;  // entries marked "type unknown" that a typed line gave their type
    // The downloaded sources' records and the entries each page named, by URL.
    std::unordered_map<std::string, SourceHealth> health;
    std::unordered_map<std::string, std::vector<ProxyServer>> entries;
};

// Downloads every web resource whose record is not disabled, then renews the records (and
// writes them when `store` is given); `options` say when a source is disabled and how many
// entries a page may name. Without `store` every resource is downloaded and nothing is kept.
// `untyped`, when given, receives the entries added that neither their page nor their
// resource gave a type.
SourceDownload DownloadSources(const WebResourceList& resources, CTessivalDoc& doc,
                               JobMonitor& monitor, StoreDatabase* store,
                               const RefreshOptions& options, std::string caBundle = {},
                               std::vector<ProxyServer>* untyped = nullptr);

// Renews the working share of each downloaded source from the status its entries have in the
// list now (an entry that a check retyped counts under its new type), and writes the records.
bool RenewWorkingShares(SourceDownload& download, const CTessivalDoc& doc, StoreDatabase* store);

// Clears the failures of the source at `url` and enables it again. False when it could not be
// written.
bool EnableSource(StoreDatabase& store, const std::string& url);

} // namespace tessival
