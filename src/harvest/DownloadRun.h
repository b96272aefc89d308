#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessival {

struct ProxyServer;
class CTessivalDoc;
class JobMonitor;
class WebResourceList;

// What one download run did; the command line prints it.
struct DownloadTally {
    bool started = false;
    std::uint64_t tried = 0;
    std::uint64_t succeeded = 0;
    std::uint64_t failed = 0;
    std::uint64_t added = 0; // new proxy entries over all pages
    bool stopped = false;    // Stop was asked: pages in flight kept what they had found
};

// Fetches every web resource, several at a time, and adds the proxies each page names to the
// list, typed by their marker or else by the default proxy type. The rows and options must not
// change while the run lasts. `caBundle` names a PEM file of authorities that replaces the
// system's for https pages (empty: the system's). Returns with `started` false, the monitor
// never shown, when there are no rows or the internet library cannot be started. `untyped`,
// when given, receives the entries added that their page gave no type.
DownloadTally RunDownload(const WebResourceList& resources, CTessivalDoc& doc, JobMonitor& monitor,
                          std::string caBundle = {}, std::vector<ProxyServer>* untyped = nullptr);

} // namespace tessival
