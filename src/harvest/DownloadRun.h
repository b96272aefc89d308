#pragma once

#include "core/ProxyServer.h"
#include "harvest/ExtractProxies.h"
#include "store/RefreshOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessival {

struct ProxyServer;
class CTessivalDoc;
class JobMonitor;
class WebResourceList;

// What became of one web resource's page in a run.
struct PageReport {
    bool done = false;     // false: the run was stopped before the page was taken
    bool answered = false; // the page arrived, whole or in part; an HTTP error status is none
    std::string outcome;   // "HTTP status 200", or why the page failed
    std::vector<ProxyServer> found; // every entry the page named, new or not
    std::uint64_t added = 0;        // of them, entries the list did not hold yet
};

// What one download run did; the command line prints it.
struct DownloadTally {
    bool started = false;
    std::uint64_t tried = 0;
    std::uint64_t succeeded = 0;
    std::uint64_t failed = 0;
    std::uint64_t added = 0;       // new proxy entries over all pages
    bool stopped = false;          // Stop was asked: pages in flight kept what they had found
    std::vector<PageReport> pages; // by row of the web resources
};

// Fetches every web resource, several at a time, and adds the proxies each page names to the
// list, typed by their marker or else by the default proxy type. The rows and options must not
// change while the run lasts. `caBundle` names a PEM file of authorities that replaces the
// system's for https pages (empty: the system's). Returns with `started` false, the monitor
// never shown, when there are no rows or the internet library cannot be started. `untyped`,
// when given, receives the entries added that their page gave no type; `typedFound` hears of
// every entry a page or its resource typed, new or not. A page that names more than
// `maxEntriesPerPage` distinct entries fails; those before the cut stay in the list.
DownloadTally RunDownload(const WebResourceList& resources, CTessivalDoc& doc, JobMonitor& monitor,
                          std::string caBundle = {}, std::vector<ProxyServer>* untyped = nullptr,
                          TypedFoundSink typedFound = {},
                          std::uint32_t maxEntriesPerPage = kDefaultMaxEntriesPerPage);

} // namespace tessival
