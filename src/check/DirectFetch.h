#pragma once

// Fetching a page without any proxy (the environment's included), once per run: the verify
// pages as they really are, and whether their certificates verify from here.

#include "check/CurlSupport.h"
#include "check/PageDigest.h"

#include <string>

namespace tessival {

// Sets up `handle` to fetch `url` directly within the connect and check timeouts, verifying
// https against config.caBundle beside the system's trust, with `Connection: close` (kept in
// `headers`, which must outlive the transfer). The caller adds the write function.
bool SetUpDirectFetch(CURL* handle, const ProbeConfig& config, const std::string& url,
                      HeaderList& headers);

struct DirectPage {
    bool fetched = false;      // a 2xx answer came whole
    bool tlsUntrusted = false; // the certificate did not verify
    long status = 0;
    PageFingerprint print;
    std::string error; // why not fetched
};

// The body is digested as it comes, never held; a page larger than 16 MiB is not fetched.
DirectPage FetchPageDirect(const ProbeConfig& config, const std::string& url);

} // namespace tessival
