#pragma once

#include "core/Options.h"

#include <cstddef>
#include <cstdint>
#include <curl/curl.h>
#include <functional>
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
    std::uint32_t downloadTimeoutMs = 0; // longest a page may take once connected
    std::string proxy;                   // "a.b.c.d:port", empty for direct access
    std::string caBundle;                // PEM file to verify servers with; empty: the system's
};

// False when the internet library cannot be started.
bool OpenDownloadInternet(DownloadInternet& internet, const DownloadOptions& options,
                          std::string caBundle = {});
void CloseDownloadInternet(DownloadInternet& internet);

struct UrlParts {
    bool secure = false; // scheme https: TLS, port 443 unless named
    bool ftp = false;    // scheme ftp: port 21 unless named
    std::string user;    // written before the host as "user[:password]@"
    std::string password;
    std::string host;
    std::string path; // from the first "/" after the host to the end, query included
    std::uint16_t port = 80;
};

// Splits "[scheme://][user[:password]@]host[:port][/path]"; the login ends at the last "@"
// before the path, so a password may hold ":" and "@". Schemes other than https and ftp are
// fetched as http. False for an empty URL and for a named port that reads as 0 (the parts are
// still filled).
bool SplitUrl(std::string_view url, UrlParts& parts);

// One page request set up on a libcurl handle, to be performed at once or driven by a run's
// loop: GET, or POST with an empty form body when the path contains ".asp" in any letter case
// (an ftp:// URL: the file or the folder's listing, with the URL's login or anonymously);
// the connect bounded by the connect timeout, the whole page by the connect and download
// timeouts together (a run's loop bounds it tighter, from the connect on). The page's bytes go
// to `sink` as they arrive, never more than kMaxPageBytes in all.
class PageRequest final {
public:
    // Takes a piece of the page; false ends the transfer.
    using Sink = std::function<bool(std::string_view piece)>;

    PageRequest(const DownloadInternet& internet, std::string_view url, Sink sink);
    ~PageRequest();
    PageRequest(const PageRequest&) = delete;
    PageRequest& operator=(const PageRequest&) = delete;

    bool Ready() const { return handle_ != nullptr; }
    CURL* Handle() const { return handle_; }
    // Whether an answer began to arrive (its status line, at least).
    bool Answered() const;
    // The HTTP error status (400 and above) the server answered with; 0 for any other answer.
    long ErrorStatus() const;
    bool OverLimit() const { return overLimit_; }
    // The sink ran out of memory: the transfer was ended there.
    bool OutOfMemory() const { return outOfMemory_; }
    std::uint64_t Bytes() const { return bytes_; }
    // Why the transfer ended as it did, for a result other than CURLE_OK.
    std::string Why(CURLcode result) const;

private:
    static std::size_t OnBytes(char* data, std::size_t size, std::size_t count, void* self);

    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string url_;
    std::string proxy_;
    std::string user_;
    std::string password_;
    Sink sink_;
    bool ftp_ = false;
    std::uint64_t bytes_ = 0;
    bool overLimit_ = false;
    bool outOfMemory_ = false;
    char error_[CURL_ERROR_SIZE] = {};
};

// Why a page whose answer has an HTTP error status (400 and above) failed.
std::string HttpStatusReason(long status);

// Fetches the page at `url` into `text` (cleared first). GET, or POST with an empty form body
// when the path contains ".asp" in any letter case. False when there is no connection, the
// server answers with an HTTP error status, the transfer fails or stalls, or the page exceeds
// kMaxPageBytes; then `why`, when given, says what went wrong. Blocks until then.
bool FetchPage(const DownloadInternet& internet, std::string_view url, std::string& text,
               std::string* why = nullptr);

} // namespace tessival
