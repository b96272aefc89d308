/*
 * Sets up a libcurl easy handle to send one request through a record's proxy, then turns the
 * finished transfer's outcome into a CheckVerdict. RouteThroughProxy comes first: it fills a
 * ProxyRoute and points the handle at its strings, header list and connect state, so the route
 * must outlive the transfer. UseConnectedSocket or ConnectInsideCurl may then replace how the
 * proxy connect is made and reset the timeouts. Once the transfer ends, RouteFailure checks the
 * connect errno, the CONNECT answer, the response code and the CURLcode in that order, and uses
 * the SOCKS proxy code and the short texts below to name the failure.
 */
#include "check/ProxyRoute.h"

#include "core/Ipv4.h"
#include "engine/CurlGlobal.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>

namespace tessival {

namespace {

// SOCKS4 carries only IPv4 addresses; a host name needs SOCKS4a, where the proxy resolves it.
bool HostIsIpv4Literal(const std::string& url)
{
    // If the URL handle cannot be made, or the URL does not parse, `literal` stays false, so the
    // caller picks SOCKS4a and lets the proxy resolve the host.
    CURLU* parsed = curl_url();
    if (!parsed)
        return false;
    char* host = nullptr;
    bool literal = false;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        in_addr address{};
        literal = inet_pton(AF_INET, host, &address) == 1;
    }
    curl_free(host);
    curl_url_cleanup(parsed);
    return literal;
}

// HttpTunnel and Ftp also get a plain HTTP proxy; the tunnel is asked for separately with
// CURLOPT_HTTPPROXYTUNNEL in RouteThroughProxy.
long ProxyTypeOf(ProxyKind kind, const std::string& url)
{
    switch (kind) {
    case ProxyKind::Socks4:
        return HostIsIpv4Literal(url) ? CURLPROXY_SOCKS4 : CURLPROXY_SOCKS4A;
    case ProxyKind::Socks5:
        return CURLPROXY_SOCKS5_HOSTNAME; // names are resolved by the proxy
    default:
        return CURLPROXY_HTTP;
    }
}

// CURLE_PEER_FAILED_VERIFICATION is also listed here, but RouteFailure tests it first, so in
// practice it becomes TlsUntrusted rather than TlsFailure.
bool IsTlsError(CURLcode result)
{
    switch (result) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
        return true;
    default:
        return false;
    }
}

// The status defaults to NotConnected; only PasswordVerdict passes NeedPassword.
CheckVerdict Failed(CheckFailure failure, std::string reason,
                    ProxyStatus status = ProxyStatus::NotConnected)
{
    CheckVerdict verdict;
    verdict.status = status;
    verdict.failure = failure;
    verdict.reason = std::move(reason);
    return verdict;
}

// Maps libcurl's SOCKS5 reply codes back to the reply numbers of the SOCKS5 protocol, 1 to 8, with
// a text. For any other code it sets `number` to 0 and returns null, which tells SocksFailure to
// go on to its own switch.
const char* Socks5ReplyText(CURLproxycode code, int& number)
{
    switch (code) {
    case CURLPX_REPLY_GENERAL_SERVER_FAILURE:
        number = 1;
        return "general failure";
    case CURLPX_REPLY_NOT_ALLOWED:
        number = 2;
        return "not allowed by its rules";
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
        number = 3;
        return "network unreachable";
    case CURLPX_REPLY_HOST_UNREACHABLE:
        number = 4;
        return "host unreachable";
    case CURLPX_REPLY_CONNECTION_REFUSED:
        number = 5;
        return "connection refused";
    case CURLPX_REPLY_TTL_EXPIRED:
        number = 6;
        return "TTL expired";
    case CURLPX_REPLY_COMMAND_NOT_SUPPORTED:
        number = 7;
        return "command not supported";
    case CURLPX_REPLY_ADDRESS_TYPE_NOT_SUPPORTED:
        number = 8;
        return "address type not supported";
    default:
        number = 0;
        return nullptr;
    }
}

// CURLINFO_PROXY_ERROR holds the SOCKS-level cause behind a CURLE_PROXY result. SOCKS5 replies are
// checked first, then the handshake codes.
CheckVerdict SocksFailure(CURL* handle, const ProxyRoute& route)
{
    long code = CURLPX_OK;
    curl_easy_getinfo(handle, CURLINFO_PROXY_ERROR, &code);
    const auto proxyCode = static_cast<CURLproxycode>(code);
    // Only the label depends on this: every kind other than Socks4 is named SOCKS5 in the texts.
    const char* socks = route.kind == ProxyKind::Socks4 ? "SOCKS4" : "SOCKS5";
    int number = 0;
    if (const char* text = Socks5ReplyText(proxyCode, number))
        return Failed(CheckFailure::ProxyRefused, "proxy refused the tunnel (SOCKS5 reply " +
                                                      std::to_string(number) + ": " + text + ")");
    switch (proxyCode) {
    case CURLPX_NO_AUTH:
        // Without credentials only "no authentication" was offered, and refused.
        if (!route.hasCredentials)
            return PasswordVerdict(route);
        return Failed(CheckFailure::ProxyRefused,
                      "proxy refused the tunnel (accepts none of our SOCKS5 methods)");
    // PasswordVerdict chooses "password refused" or "needs a password" according to whether
    // credentials were sent.
    case CURLPX_USER_REJECTED:
        return PasswordVerdict(route);
    case CURLPX_REQUEST_FAILED:
        return Failed(CheckFailure::ProxyRefused, "proxy refused the tunnel (SOCKS4 reply 91)");
    case CURLPX_IDENTD:
        return Failed(CheckFailure::ProxyRefused, "proxy refused the tunnel (SOCKS4 reply 92)");
    case CURLPX_IDENTD_DIFFER:
        return Failed(CheckFailure::ProxyRefused, "proxy refused the tunnel (SOCKS4 reply 93)");
    case CURLPX_LONG_USER:
    case CURLPX_LONG_PASSWD:
        return Failed(CheckFailure::Unsupported, "user name or password too long for SOCKS");
    // A handshake that was cut off counts as no answer rather than as not a proxy, because the
    // peer did begin the exchange.
    case CURLPX_CLOSED:
    case CURLPX_RECV_ADDRESS:
    case CURLPX_RECV_AUTH:
    case CURLPX_RECV_CONNECT:
    case CURLPX_RECV_REQACK:
    case CURLPX_SEND_AUTH:
    case CURLPX_SEND_CONNECT:
    case CURLPX_SEND_REQUEST:
        return Failed(CheckFailure::NoAnswer,
                      std::string("proxy broke off the ") + socks + " exchange");
    // Any other proxy code, including codes not listed above, is taken to mean the peer does not
    // speak SOCKS.
    default:
        return Failed(CheckFailure::NotAProxy, std::string("not a ") + socks + " proxy");
    }
}

} // namespace

// Both outcomes give status NeedPassword; only the failure kind and the text differ.
CheckVerdict PasswordVerdict(const ProxyRoute& route)
{
    if (route.hasCredentials)
        return Failed(CheckFailure::PasswordRefused, "password refused", ProxyStatus::NeedPassword);
    return Failed(CheckFailure::NeedsPassword, "needs a password", ProxyStatus::NeedPassword);
}

// Follows ChooseProbe, so HTTP with and without credentials both map to Http, and an unknown type
// gives nothing.
std::optional<ProxyKind> ProxyKindOf(const ProxyServer& record)
{
    switch (ChooseProbe(record)) {
    case ProbeKind::HttpRaw:
    case ProbeKind::HttpInternet:
        return ProxyKind::Http;
    case ProbeKind::HttpsInternet:
        return ProxyKind::HttpTunnel;
    case ProbeKind::FtpInternet:
        return ProxyKind::Ftp;
    case ProbeKind::Connect:
        return ProxyKind::Socks4;
    case ProbeKind::Socks5:
        return ProxyKind::Socks5;
    case ProbeKind::None:
        break;
    }
    return std::nullopt;
}

bool RouteThroughProxy(CURL* handle, const ProbeConfig& config, const ProxyServer& record,
                       ProxyKind kind, std::string url, ProxyRoute& route)
{
    // No option is set unless libcurl's global set-up succeeds.
    if (!StartCurlGlobal())
        return false;
    route.kind = kind;
    route.hasCredentials = !record.user.empty() || !record.password.empty();
    // The connect timeout is raised to at least 1 ms, so a configured 0 cannot reach the connect
    // code.
    route.connect = ProxyConnect{std::max<std::uint32_t>(1, config.connectTimeoutMs)};
    route.proxy = FormatIpv4(record.address) + ":" + std::to_string(record.port);
    route.url = std::move(url);
    route.user = record.user;
    route.password = record.password;
    // The list is started by appending to null. If that allocation fails, `headers` stays empty
    // and the loop below returns false.
    route.headers.reset(curl_slist_append(nullptr, "Pragma: no-cache"));
    // No Proxy-Connection header of ours: the judge would take it for the proxy's. The page's
    // server closes first, so a proxy's outbound port is not left waiting in TIME_WAIT.
    for (const char* header :
         {"Cache-Control: no-cache", "Proxy-Connection:", "Connection: close"}) {
        // Appending to a list that already exists keeps its head, so only null, meaning failure,
        // needs checking. "Proxy-Connection:" with no value stops libcurl from sending that
        // header.
        if (!route.headers || !curl_slist_append(route.headers.get(), header))
            return false;
    }

    CURL* h = handle;
    // Timeouts of 0 would mean "wait forever" to libcurl.
    const long checkMs = std::max<long>(1, config.checkTimeoutMs);
    const bool ftp = kind == ProxyKind::Ftp;
    // The && chain stops at the first option that is refused and leaves the handle only partly set
    // up; the caller must then treat the route as unusable. The proxy connect itself is bounded by
    // route.connect, given to ConnectThroughOwnSocket, while libcurl's own timeouts use the check
    // time.
    bool ok =
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_USERAGENT, "Tessival") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_URL, route.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, ftp ? "ftp" : "http,https") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROXY, route.proxy.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, ProxyTypeOf(kind, route.url)) == CURLE_OK &&
        // An empty list overrides any no_proxy of the environment: never bypass the proxy.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "") == CURLE_OK &&
        ConnectThroughOwnSocket(h, route.connect) &&
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, checkMs) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, checkMs) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, route.headers.get()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SOCKS5_AUTH, static_cast<long>(CURLAUTH_BASIC)) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        (config.caBundle.empty() ||
         curl_easy_setopt(h, CURLOPT_CAINFO, config.caBundle.c_str()) == CURLE_OK);
    // Credentials are set only when they are non-empty, so an anonymous record sends none. SOCKS5
    // and the proxy then see "no authentication".
    if (ok && !route.user.empty())
        ok = curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, route.user.c_str()) == CURLE_OK;
    if (ok && !route.password.empty())
        ok = curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, route.password.c_str()) == CURLE_OK;
    // Only HTTPS through an HTTP proxy uses CONNECT. A plain HTTP proxy gets an absolute-URL GET.
    if (ok && kind == ProxyKind::HttpTunnel)
        ok = curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L) == CURLE_OK;
    return ok;
}

// An error of 0 means no socket was ever made, giving "could not connect: no socket".
CheckVerdict ConnectFailureVerdict(int error)
{
    if (error == ECONNREFUSED)
        return Failed(CheckFailure::Refused, "refused");
    if (error == ETIMEDOUT)
        return Failed(CheckFailure::ConnectTimeout, "timed out connecting");
    return Failed(CheckFailure::ConnectFailed, std::string("could not connect: ") +
                                                   (error ? std::strerror(error) : "no socket"));
}

// The already connected socket is handed over, and handOverOnly stops any fresh connect. Both
// timeouts are reset to what is left of the budget, so a remainingMs of 0 becomes 1 ms rather than
// libcurl's "no limit".
bool UseConnectedSocket(CURL* handle, ProxyRoute& route, int fd, std::uint32_t remainingMs)
{
    route.connect.handOver = fd;
    route.connect.handOverOnly = true;
    const long ms = std::max<long>(1, remainingMs);
    return curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, ms) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, ms) == CURLE_OK;
}

// Clearing the three socket callbacks brings back libcurl's own connect. The total limit is the
// sum of both timeouts: the defaults of 5000 and 45000 ms give 50000 ms.
bool ConnectInsideCurl(CURL* handle, const ProbeConfig& config)
{
    const long connectMs = std::max<long>(1, config.connectTimeoutMs);
    const long checkMs = std::max<long>(1, config.checkTimeoutMs);
    return curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, nullptr) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, nullptr) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, nullptr) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, connectMs + checkMs) == CURLE_OK;
}

// The order of the checks decides the verdict: a failed connect of ours outranks everything, then
// the CONNECT answer, then proxy authentication, then the CURLcode.
std::optional<CheckVerdict> RouteFailure(CURL* handle, CURLcode result, const ProxyRoute& route,
                                         bool received)
{
    if (route.connect.attempted && route.connect.error != 0)
        return ConnectFailureVerdict(route.connect.error);
    long connectCode = 0;
    // A connect code of 0 means no CONNECT answer was read, so the tunnel checks below are
    // skipped.
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // A CONNECT answer is the proxy's own: some ask for the password with 401.
    if (connectCode == 407 || connectCode == 401)
        return PasswordVerdict(route);
    // Any non-2xx CONNECT answer is a refusal: 403 gives "proxy refused the tunnel (HTTP 403)",
    // while 200 goes on.
    if (connectCode != 0 && (connectCode < 200 || connectCode > 299))
        return Failed(CheckFailure::ProxyRefused,
                      "proxy refused the tunnel (HTTP " + std::to_string(connectCode) + ")");
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    // Only the proxy itself asks for proxy authentication.
    if (code == 407 && (route.kind == ProxyKind::Http || route.kind == ProxyKind::Ftp))
        return PasswordVerdict(route);
    // Success with none of the proxy failures above is left entirely to the caller.
    if (result == CURLE_OK)
        return std::nullopt;
    if (result == CURLE_PROXY)
        return SocksFailure(handle, route);
    if (result == CURLE_PEER_FAILED_VERIFICATION)
        return Failed(CheckFailure::TlsUntrusted, ShortCurlText(handle, result));
    if (IsTlsError(result))
        return Failed(CheckFailure::TlsFailure, ShortCurlText(handle, result));
    if (code != 0 || received)
        return std::nullopt; // an answer came; what it holds is the caller's to judge
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        return Failed(CheckFailure::TimedOut, "timed out");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        if (ConnectionWasReset(handle))
            return Failed(CheckFailure::NoAnswer, "no answer: connection reset");
        return Failed(CheckFailure::NoAnswer, "no answer: the connection closed");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Failed(CheckFailure::NotAProxy, "the answer is not HTTP");
    case CURLE_COULDNT_CONNECT:
        return Failed(CheckFailure::ConnectFailed, "could not connect");
    default:
        return Failed(CheckFailure::ConnectFailed, ShortCurlText(handle, result));
    }
}

// Only ECONNRESET and EPIPE count as a reset; a null handle or a failed getinfo gives false.
bool ConnectionWasReset(CURL* handle)
{
    long error = 0;
    return handle && curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &error) == CURLE_OK &&
           (error == ECONNRESET || error == EPIPE);
}

// Codes not listed fall back to libcurl's own text behind "failed: ". The reset check separates a
// peer that reset the connection from one that simply closed it.
std::string ShortCurlText(CURL* handle, CURLcode result)
{
    switch (result) {
    case CURLE_OK:
        return "no failure";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "TLS certificate not trusted";
    case CURLE_SSL_CONNECT_ERROR:
        return ConnectionWasReset(handle) ? "connection reset" : "TLS handshake failed";
    case CURLE_SSL_CIPHER:
        return "TLS: no cipher in common";
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CRL_BADFILE:
        return "TLS: a certificate file cannot be read";
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return "TLS certificate not trusted";
    case CURLE_SSL_SHUTDOWN_FAILED:
        return "TLS did not end cleanly";
    case CURLE_OPERATION_TIMEDOUT:
        return "timed out";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "name not found";
    case CURLE_COULDNT_CONNECT:
        return ConnectionWasReset(handle) ? "connection reset" : "could not connect";
    case CURLE_GOT_NOTHING:
        return "no answer";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return ConnectionWasReset(handle) ? "connection reset" : "the connection closed early";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "the answer is not HTTP";
    case CURLE_TOO_MANY_REDIRECTS:
        return "too many redirects";
    case CURLE_URL_MALFORMAT:
        return "the URL is malformed";
    case CURLE_OUT_OF_MEMORY:
        return "out of memory";
    case CURLE_PROXY:
        return "the proxy refused";
    default:
        return std::string("failed: ") + curl_easy_strerror(result);
    }
}

} // namespace tessival
