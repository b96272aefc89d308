#include "check/AnswerScanner.h"
#include "check/CurlSupport.h"
#include "check/InternetLibrary.h"
#include "check/ProbeClock.h"
#include "check/Probes.h"
#include "core/Ipv4.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace tessival {

bool StartInternetLibrary()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] { started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return started;
}

namespace {

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* scanner)
{
    static_cast<AnswerScanner*>(scanner)->Append({data, size * count});
    return size * count;
}

std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

std::string ProxyText(const ProxyServer& record)
{
    // Every proxy of these probes speaks HTTP to us, the FTP one included (it fetches ftp://
    // URLs for its clients), so the scheme is always http.
    return "http://" + FormatIpv4(record.address) + ":" + std::to_string(record.port);
}

// The internet handle of one probe: every request goes through the proxy under test, with the
// connect timeout for the connect and the check timeout for the whole exchange; nothing is
// cached or reused, no cookie is kept.
CurlHandle OpenThroughProxy(const ProbeConfig& config, const ProxyServer& record,
                            ProxyConnect& connectLimit)
{
    if (!StartInternetLibrary())
        return nullptr;
    CurlHandle handle(curl_easy_init());
    if (!handle)
        return nullptr;
    CURL* h = handle.get();
    const std::string proxy = ProxyText(record);
    // Timeouts of 0 would mean "wait forever" to libcurl.
    const long checkMs = std::max<long>(1, config.checkTimeoutMs);
    const bool ok =
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_USERAGENT, "Tessival") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)) == CURLE_OK &&
        // An empty list overrides any no_proxy of the environment: never bypass the proxy.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "") == CURLE_OK &&
        ConnectThroughOwnSocket(h, connectLimit) &&
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, checkMs) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, checkMs) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L) == CURLE_OK;
    if (!ok)
        return nullptr;
    return handle;
}

bool SetTargetCredentials(CURL* h, const VerifyTarget& target)
{
    if (!target.user.empty() && curl_easy_setopt(h, CURLOPT_USERNAME, target.user.c_str()))
        return false;
    if (!target.password.empty() && curl_easy_setopt(h, CURLOPT_PASSWORD, target.password.c_str()))
        return false;
    return true;
}

// The HTTP and HTTPS probes: GET the verify URL through the proxy and look for the verify
// string in the answer's body.
bool ProbeGet(const ProbeConfig& config, ProxyServer& record, bool secure)
{
    ProxyConnect connectLimit{std::max<std::uint32_t>(1, config.connectTimeoutMs)};
    CurlHandle handle = OpenThroughProxy(config, record, connectLimit);
    if (!handle)
        return false;
    CURL* h = handle.get();
    const VerifyTarget& target = secure ? config.httpsTarget : config.httpTarget;
    if (!SetTargetCredentials(h, target))
        return false;
    if (!record.user.empty() &&
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, record.user.c_str()) != CURLE_OK)
        return false;
    if (!record.password.empty() &&
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, record.password.c_str()) != CURLE_OK)
        return false;

    HeaderList headers(curl_slist_append(nullptr, "Pragma: no-cache"));
    if (!headers || !curl_slist_append(headers.get(), "Cache-Control: no-cache"))
        return false;
    AnswerScanner answer(secure ? config.httpsVerifyString : config.httpVerifyString);
    const std::string url = TargetUrl(secure ? "https" : "http", target, true);
    const char* protocols = secure ? "https" : "http,https";
    bool ok =
        curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer) == CURLE_OK;
    if (ok && secure) {
        ok = curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
             (config.caBundle.empty() ||
              curl_easy_setopt(h, CURLOPT_CAINFO, config.caBundle.c_str()) == CURLE_OK);
    }
    if (!ok)
        return false;

    record.status = ProxyStatus::NotConnected;
    const std::uint32_t start = ProbeTick();
    // A timeout or a broken connection still leaves whatever arrived before it to judge.
    curl_easy_perform(h);
    const std::uint32_t end = ProbeTick();
    if (answer.Length() == 0)
        return false;
    if (!answer.HasVerifyString()) {
        record.status = ProxyStatus::NotMatched;
        return false;
    }
    record.status = ProxyStatus::Working;
    record.time = ProbeSeconds(start, end);
    return true;
}

} // namespace

bool ProbeHttpInternet(const ProbeConfig& config, ProxyServer& record)
{
    return ProbeGet(config, record, false);
}

bool ProbeHttpsInternet(const ProbeConfig& config, ProxyServer& record)
{
    return ProbeGet(config, record, true);
}

bool ProbeFtpInternet(const ProbeConfig& config, ProxyServer& record)
{
    ProxyConnect connectLimit{std::max<std::uint32_t>(1, config.connectTimeoutMs)};
    CurlHandle handle = OpenThroughProxy(config, record, connectLimit);
    if (!handle)
        return false;
    CURL* h = handle.get();
    const std::string url = TargetUrl("ftp", config.ftpTarget, false);
    const bool ok = SetTargetCredentials(h, config.ftpTarget) &&
                    curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp") == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DiscardBody) == CURLE_OK;
    if (!ok)
        return false;

    const std::uint32_t start = ProbeTick();
    // The proxy logs in to the FTP server for us; a 2xx answer says it got in.
    const CURLcode result = curl_easy_perform(h);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    if (result != CURLE_OK || code < 200 || code > 299) {
        record.status = ProxyStatus::NotConnected;
        return false;
    }
    record.status = ProxyStatus::Working;
    record.time = ProbeSeconds(start, ProbeTick());
    return true;
}

} // namespace tessival
