/*
 * Fetches a page with no proxy, verifying https certificates, and reduces its body to a
 * fingerprint without keeping it. SetUpDirectFetch sets the shared options. FetchPageDirect adds
 * the Digesting write callback and runs the transfer. It then sorts the outcome into oversize,
 * transfer error, non-2xx status or a fetched fingerprint.
 */
#include "check/DirectFetch.h"

#include "check/ProxyRoute.h"
#include "engine/CurlGlobal.h"

#include <algorithm>

namespace tessival {

namespace {

constexpr std::uint64_t kMaxPage = 16 * 1024 * 1024;

struct Digesting {
    PageDigest digest;
    bool tooLarge = false;

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto& me = *static_cast<Digesting*>(self);
        const std::size_t bytes = size * count;
        // The size test runs before feeding, so a chunk that would cross 16 MiB is refused whole.
        // Returning 0 makes libcurl abort with a write error, and tooLarge tells that abort apart
        // from other errors.
        if (me.digest.Length() + bytes > kMaxPage) {
            me.tooLarge = true;
            return 0;
        }
        me.digest.Feed({data, bytes});
        return bytes;
    }
};

} // namespace

bool SetUpDirectFetch(CURL* handle, const ProbeConfig& config, const std::string& url,
                      HeaderList& headers)
{
    if (!StartCurlGlobal())
        return false;
    headers.reset(curl_slist_append(nullptr, "Connection: close"));
    // Each timeout is at least 1 ms, since 0 would mean no limit to libcurl. The whole transfer
    // gets both together, e.g. 5000 + 10000 = 15000 ms.
    const long connectMs = std::max<long>(1, config.connectTimeoutMs);
    const long checkMs = std::max<long>(1, config.checkTimeoutMs);
    return headers && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_USERAGENT, "Tessival") == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           // An empty proxy turns off the environment's proxies too.
           curl_easy_setopt(handle, CURLOPT_PROXY, "") == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, connectMs + checkMs) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
           (config.caBundle.empty() ||
            curl_easy_setopt(handle, CURLOPT_CAINFO, config.caBundle.c_str()) == CURLE_OK);
}

DirectPage FetchPageDirect(const ProbeConfig& config, const std::string& url)
{
    DirectPage page;
    CurlHandle handle(curl_easy_init());
    HeaderList headers;
    Digesting body;
    // A failed init or option leaves fetched false and status 0, with a generic error.
    if (!handle || !SetUpDirectFetch(handle.get(), config, url, headers) ||
        curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &Digesting::OnBody) != CURLE_OK ||
        curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body) != CURLE_OK) {
        page.error = "the page cannot be fetched";
        return page;
    }
    const CURLcode result = curl_easy_perform(handle.get());
    // Read even after a failed transfer; it stays 0 when no answer arrived.
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &page.status);
    // Tested first because the size abort also leaves result other than CURLE_OK.
    if (body.tooLarge) {
        page.error = "larger than 16 MiB";
    } else if (result != CURLE_OK) {
        // Only a failed certificate verification sets tlsUntrusted; other TLS errors leave it
        // false.
        page.tlsUntrusted = result == CURLE_PEER_FAILED_VERIFICATION;
        page.error = ShortCurlText(handle.get(), result);
    } else if (page.status < 200 || page.status > 299) {
        page.error = "HTTP " + std::to_string(page.status);
    } else {
        // The fingerprint is finished only for a whole 2xx body.
        page.fetched = true;
        page.print = body.digest.Finish();
    }
    return page;
}

} // namespace tessival
