/*
 * Fetches a web page or FTP file through libcurl into memory. OpenDownloadInternet starts libcurl
 * globally and fills a DownloadInternet with timeouts, an optional HTTP proxy and a CA bundle;
 * PageRequest builds one configured easy handle from it and a URL split by SplitUrl; FetchPage
 * runs that handle and gathers the body pieces into a string capped at kMaxPageBytes. A
 * DownloadInternet must be opened before requests use it, and CloseDownloadInternet only resets
 * it. On failure the text is emptied, and Why turns the HTTP status, allocation failure, size
 * limit or libcurl message into a reason.
 */
#include "harvest/PageFetch.h"

#include "core/Ipv4.h"
#include "core/UrlLogin.h"
#include "engine/CurlGlobal.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <utility>

namespace tessival {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool ContainsNoCase(std::string_view text, std::string_view needle)
{
    if (needle.size() > text.size())
        return false;
    // Tries each start position in turn, so a needle of m characters in a text of n costs about n
    // times m comparisons.
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
        if (EqualsNoCase(text.substr(at, needle.size()), needle))
            return true;
    }
    return false;
}

std::string RequestUrl(const UrlParts& parts)
{
    // ftp takes precedence over secure; anything else is requested as plain http.
    std::string url = parts.ftp ? "ftp://" : parts.secure ? "https://" : "http://";
    url += parts.host;
    url += ':';
    url += std::to_string(parts.port);
    // A request always names a resource; an empty path asks for the root.
    url += parts.path.empty() ? "/" : parts.path;
    return url;
}

} // namespace

bool OpenDownloadInternet(DownloadInternet& internet, const DownloadOptions& options,
                          std::string caBundle)
{
    // Reset first, so a failed start leaves no settings from an earlier open.
    internet = {};
    if (!StartCurlGlobal())
        return false;
    internet.connectTimeoutMs = options.connectTimeoutMs;
    internet.downloadTimeoutMs = options.downloadTimeoutMs;
    // Only a useProxy of exactly 1 sets a proxy; any other value leaves it empty and requests go
    // direct.
    if (options.useProxy == 1)
        internet.proxy = FormatIpv4(options.proxyAddress) + ":" + std::to_string(options.proxyPort);
    internet.caBundle = std::move(caBundle);
    internet.open = true;
    return true;
}

void CloseDownloadInternet(DownloadInternet& internet)
{
    internet = {};
}

bool SplitUrl(std::string_view url, UrlParts& parts)
{
    parts = {};
    const auto first = url.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
        return false;
    std::string_view rest = url.substr(first);
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        parts.secure = EqualsNoCase(rest.substr(0, scheme), "https");
        parts.ftp = EqualsNoCase(rest.substr(0, scheme), "ftp");
        parts.port = parts.secure ? 443 : parts.ftp ? 21 : 80;
        rest.remove_prefix(scheme + 3);
    }
    // The path is split off before the login is taken, so credentials are looked for only before
    // the first slash.
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        parts.path = std::string(rest.substr(slash));
        rest = rest.substr(0, slash);
    }
    if (auto login = TakeUrlLogin(rest)) {
        parts.user = std::move(login->user);
        parts.password = std::move(login->password);
    }
    // The first colon separates host from port: "example.com:8080/x" gives host "example.com",
    // port 8080 and path "/x".
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) {
        parts.host = std::string(rest);
        return true;
    }
    parts.host = std::string(rest.substr(0, colon));
    const std::string_view digits = rest.substr(colon + 1);
    unsigned long value = 0;
    // Leading digits only; the value wraps to 16 bits as a port field would.
    for (const char c : digits) {
        if (c < '0' || c > '9')
            break;
        // For "70000" the value runs 7, 70, 700, 7000, then 70000 % 65536 = 4464; "host:" or
        // "host:abc" leave 0 and the split fails.
        value = (value * 10 + static_cast<unsigned>(c - '0')) % 65536;
    }
    parts.port = static_cast<std::uint16_t>(value);
    return parts.port != 0;
}

PageRequest::PageRequest(const DownloadInternet& internet, std::string_view url, Sink sink)
    : sink_(std::move(sink))
{
    // When this returns early handle_ stays unset, which is how FetchPage learns the request
    // cannot run.
    if (!internet.open || !StartCurlGlobal())
        return;
    UrlParts parts;
    SplitUrl(url, parts); // a port of 0 fails at the connect
    ftp_ = parts.ftp;
    // A path containing ".asp" in any case, such as "/list.ASPX", is sent as an empty POST; ftp
    // never posts.
    const bool post = !parts.ftp && ContainsNoCase(parts.path, ".asp");
    CURL* handle = curl_easy_init();
    if (!handle)
        return;
    // Always the server's own copy, never a cache's.
    for (const char* header : {"Cache-Control: no-cache", "Pragma: no-cache",
                               post ? "Content-Type: application/x-www-form-urlencoded" : ""}) {
        if (*header == '\0')
            continue;
        curl_slist* longer = curl_slist_append(headers_, header);
        if (!longer) {
            curl_easy_cleanup(handle);
            return;
        }
        headers_ = longer;
    }

    url_ = RequestUrl(parts);
    // Each timeout is at least 1 ms, and the whole transfer may last connect plus download, e.g.
    // 5000 + 20000 = 25000 ms.
    const long connectMs = std::max<long>(1, static_cast<long>(internet.connectTimeoutMs));
    const long pageMs =
        connectMs + std::max<long>(1, static_cast<long>(internet.downloadTimeoutMs));
    curl_easy_setopt(handle, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    // Redirects may move between http and https but never to ftp.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Tessival");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers_);
    // An empty string lets libcurl offer every encoding it supports and decode the body itself.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, pageMs);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxPageBytes));
    // An error page is no list of proxies: its body is not read.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    if (!parts.user.empty() || !parts.password.empty()) {
        user_ = parts.user;
        password_ = parts.password;
        curl_easy_setopt(handle, CURLOPT_USERNAME, user_.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password_.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBytes);
    // The handle keeps a pointer to this object, so the request must stay in place while the
    // handle is used.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    // An empty proxy also keeps the environment's proxy variables out.
    proxy_ = internet.proxy.empty() ? "" : "http://" + internet.proxy;
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy_.c_str());
    if (!proxy_.empty())
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "local");
    if (!internet.caBundle.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, internet.caBundle.c_str());
    if (post) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
    }
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_);
    handle_ = handle;
}

PageRequest::~PageRequest()
{
    if (handle_)
        curl_easy_cleanup(handle_);
    if (headers_)
        curl_slist_free_all(headers_);
}

std::size_t PageRequest::OnBytes(char* data, std::size_t size, std::size_t count, void* self)
{
    auto& request = *static_cast<PageRequest*>(self);
    const std::size_t bytes = size * count;
    // Written as a subtraction so bytes_ plus the new bytes cannot overflow; with 100 bytes left
    // under the limit, a chunk of 150 fails the transfer.
    if (bytes > kMaxPageBytes - request.bytes_) {
        request.overLimit_ = true;
        return 0; // ends the transfer as failed
    }
    request.bytes_ += bytes;
    // No exception may cross libcurl; a failed allocation ends this transfer only.
    try {
        // A sink that answers false also ends the transfer as failed.
        return request.sink_({data, bytes}) ? bytes : 0;
    } catch (const std::bad_alloc&) {
        request.outOfMemory_ = true;
        return 0;
    }
}

bool PageRequest::Answered() const
{
    long code = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
    // Counts as answered once any response code or any body byte arrived, so an FTP reply with
    // data but no code still counts.
    return code != 0 || bytes_ > 0;
}

long PageRequest::ErrorStatus() const
{
    long code = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
    // FTP reply codes are not HTTP statuses and are ignored; a 404 gives 404, a 302 gives 0.
    return !ftp_ && code >= 400 ? code : 0;
}

std::string HttpStatusReason(long status)
{
    return "HTTP status " + std::to_string(status);
}

std::string PageRequest::Why(CURLcode result) const
{
    // An HTTP status is reported ahead of memory and size failures.
    if (const long status = ErrorStatus())
        return HttpStatusReason(status);
    if (outOfMemory_)
        return "out of memory";
    if (overLimit_ || result == CURLE_FILESIZE_EXCEEDED)
        return "the page is larger than " + std::to_string(kMaxPageBytes >> 20) + " MiB";
    return *error_ ? error_ : curl_easy_strerror(result);
}

bool FetchPage(const DownloadInternet& internet, std::string_view url, std::string& text,
               std::string* why)
{
    text.clear();
    const auto fail = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return false;
    };
    if (!internet.open)
        return fail("the internet library is not open");
    PageRequest request(internet, url, [&text](std::string_view piece) {
        const std::size_t needed = text.size() + piece.size();
        if (needed > text.capacity()) {
            // A string that grows itself doubles its capacity, which could pass the limit; a
            // fresh one reserves exactly what it is asked for.
            std::string grown;
            // With capacity 1000 and 1500 needed, 2000 is reserved, but never more than
            // kMaxPageBytes.
            grown.reserve(std::min(std::max(needed, 2 * text.capacity()), kMaxPageBytes));
            grown.append(text);
            text.swap(grown);
        }
        text.append(piece);
        return true;
    });
    if (!request.Ready())
        return fail("out of memory");
    const CURLcode result = curl_easy_perform(request.Handle());
    // Success needs a clean libcurl result, no size overrun and no HTTP error status.
    if (result == CURLE_OK && !request.OverLimit() && request.ErrorStatus() == 0)
        return true;
    // Swapping with an empty string releases the buffer, which clear alone would keep.
    std::string().swap(text);
    return fail(request.Why(result));
}

} // namespace tessival
