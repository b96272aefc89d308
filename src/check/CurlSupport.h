#pragma once

// What every libcurl transfer of the probes shares: handle ownership, the connect to the proxy
// made by us (bounded by the connect timeout) and the target URL of a verify target.

#include "check/Probes.h"

#include <cstdint>
#include <curl/curl.h>
#include <memory>
#include <string>
#include <string_view>

namespace tessival {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// The TCP connect to the proxy and how it ended; `error` is the errno of a failed connect.
struct ProxyConnect {
    std::uint32_t timeoutMs = 0;
    bool attempted = false;
    int error = 0;
    // A socket already connected to the proxy (by a run's loop) that libcurl takes instead of
    // connecting; -1 once taken. With it, libcurl gets no other connection.
    int handOver = -1;
    bool handOverOnly = false;
};

// libcurl has one timeout for the TCP connect, the tunnel and the TLS handshake together. These
// make the TCP connect ourselves, bounded by the connect timeout, so that the rest is bounded
// by the check timeout like every other step after the connect. `connect` must outlive the
// transfer.
bool ConnectThroughOwnSocket(CURL* handle, ProxyConnect& connect);

// The verify URL's own user and password, for the target (not the proxy).
bool SetTargetCredentials(CURL* handle, const VerifyTarget& target);

// "scheme://host:port" plus the target's path (or "/").
std::string TargetUrl(std::string_view scheme, const VerifyTarget& target, bool withPath);

} // namespace tessival
