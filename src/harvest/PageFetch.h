#pragma once

#include "core/Options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessival {

// A page that grows past this fails instead of exhausting memory; proxy-list pages are a few
// hundred kilobytes at most.
inline constexpr std::size_t kMaxPageBytes = std::size_t{64} << 20;

// What every page request of one download run shares: timeouts, the optional proxy, the
// certificate authorities. Opened at the start of a run, closed at its end.
struct DownloadInternet {
    bool open = false;
    std::uint32_t connectTimeoutMs = 0;
    std::uint32_t downloadTimeoutMs = 0; // longest wait for the next bytes of a page
    std::string proxy;                   // "a.b.c.d:port", empty for direct access
    std::string caBundle;                // PEM file to verify servers with; empty: the system's
};

// False when the internet library cannot be started.
bool OpenDownloadInternet(DownloadInternet& internet, const DownloadOptions& options,
                          std::string caBundle = {});
void CloseDownloadInternet(DownloadInternet& internet);

struct UrlParts {
    bool secure = false; // scheme https: TLS, port 443 unless named
    std::string host;
    std::string path; // from the first "/" after the host to the end, query included
    std::uint16_t port = 80;
};

// Splits "[scheme://]host[:port][/path]". False for an empty URL and for a named port that
// reads as 0 (the parts are still filled).
bool SplitUrl(std::string_view url, UrlParts& parts);

// Fetches the page at `url` into `text` (cleared first). GET, or POST with an empty form body
// when the path contains ".asp" in any letter case. The HTTP status is not looked at: an error
// page is a page. False when there is no connection, the transfer fails or stalls, or the
// page exceeds kMaxPageBytes; then `why`, when given, says what went wrong.
bool FetchPage(const DownloadInternet& internet, std::string_view url, std::string& text,
               std::string* why = nullptr);

} // namespace tessival
