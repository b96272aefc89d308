#include "check/InternetExchange.h"

#include "check/CurlSupport.h"
#include "check/ProbeClock.h"
#include "core/Ipv4.h"
#include "engine/CurlGlobal.h"

#include <algorithm>
#include <unistd.h>

namespace tessival {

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

} // namespace

InternetExchange::InternetExchange(const ProbeConfig& config, const ProxyServer& record,
                                   InternetProbeKind kind)
    : kind_(kind)
{
    if (!StartCurlGlobal() || !(handle_ = curl_easy_init()))
        return;
    CURL* h = handle_;
    // Every proxy of these probes speaks HTTP to us, the FTP one included (it fetches ftp://
    // URLs for its clients), so the scheme is always http.
    proxy_ = "http://" + FormatIpv4(record.address) + ":" + std::to_string(record.port);
    bool ok =
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_USERAGENT, "Tessival") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROXY, proxy_.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)) == CURLE_OK &&
        // An empty list overrides any no_proxy of the environment: never bypass the proxy.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, SocketState) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, this) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L) == CURLE_OK;
    if (!ok)
        return;

    if (kind == InternetProbeKind::Ftp) {
        url_ = TargetUrl("ftp", config.ftpTarget, false);
        ready_ = SetTargetCredentials(h, config.ftpTarget) &&
                 curl_easy_setopt(h, CURLOPT_URL, url_.c_str()) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp") == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DiscardBody) == CURLE_OK;
        return;
    }

    // The HTTP and HTTPS probes: GET the verify URL through the proxy and look for the verify
    // string in the answer's body.
    const bool secure = kind == InternetProbeKind::Https;
    const VerifyTarget& target = secure ? config.httpsTarget : config.httpTarget;
    if (!SetTargetCredentials(h, target))
        return;
    if (!record.user.empty() &&
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, record.user.c_str()) != CURLE_OK)
        return;
    if (!record.password.empty() &&
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, record.password.c_str()) != CURLE_OK)
        return;
    headers_ = curl_slist_append(nullptr, "Pragma: no-cache");
    if (!headers_ || !curl_slist_append(headers_, "Cache-Control: no-cache"))
        return;
    const auto& pattern = secure ? config.httpsVerifyPattern : config.httpVerifyPattern;
    answer_ = pattern ? std::make_unique<AnswerScanner>(pattern)
                      : std::make_unique<AnswerScanner>(secure ? config.httpsVerifyString
                                                               : config.httpVerifyString);
    url_ = TargetUrl(secure ? "https" : "http", target, true);
    const char* protocols = secure ? "https" : "http,https";
    ok = curl_easy_setopt(h, CURLOPT_URL, url_.c_str()) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http") == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_WRITEDATA, answer_.get()) == CURLE_OK;
    if (ok && secure) {
        ok = curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
             (config.caBundle.empty() ||
              curl_easy_setopt(h, CURLOPT_CAINFO, config.caBundle.c_str()) == CURLE_OK);
    }
    ready_ = ok;
}

InternetExchange::~InternetExchange()
{
    if (handle_)
        curl_easy_cleanup(handle_);
    if (headers_)
        curl_slist_free_all(headers_);
    if (connectedFd_ >= 0 && !handedOver_)
        ::close(connectedFd_);
}

bool InternetExchange::SetTimeouts(std::uint32_t remainingMs)
{
    // Timeouts of 0 would mean "wait forever" to libcurl.
    const long ms = std::max<long>(1, remainingMs);
    return curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, ms) == CURLE_OK &&
           curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, ms) == CURLE_OK;
}

int InternetExchange::SocketState(void* self, curl_socket_t, curlsocktype)
{
    // Said of the socket the last call of an open-socket function returned.
    return static_cast<InternetExchange*>(self)->lastOpenedConnected_
               ? CURL_SOCKOPT_ALREADY_CONNECTED
               : CURL_SOCKOPT_OK;
}

curl_socket_t InternetExchange::HandOver(void* self, curlsocktype purpose, curl_sockaddr* address)
{
    auto& exchange = *static_cast<InternetExchange*>(self);
    if (purpose != CURLSOCKTYPE_IPCXN || address->socktype != SOCK_STREAM)
        return CURL_SOCKET_BAD;
    if (!exchange.handedOver_ && exchange.connectedFd_ >= 0) {
        exchange.handedOver_ = true;
        exchange.lastOpenedConnected_ = true;
        return exchange.connectedFd_;
    }
    exchange.lastOpenedConnected_ = false;
    // A later connection of the same probe (a redirect: reuse is forbidden) is libcurl's own
    // non-blocking connect, bounded by what is left of the check timeout.
    return ::socket(address->family, SOCK_STREAM | SOCK_CLOEXEC, address->protocol);
}

bool InternetExchange::UseConnected(int fd, std::uint32_t remainingMs)
{
    connectedFd_ = fd;
    return SetTimeouts(remainingMs) &&
           curl_easy_setopt(handle_, CURLOPT_OPENSOCKETFUNCTION, HandOver) == CURLE_OK &&
           curl_easy_setopt(handle_, CURLOPT_OPENSOCKETDATA, this) == CURLE_OK;
}

bool InternetExchange::Judge(CURLcode result, ProxyServer& record, std::uint32_t start,
                             std::uint32_t end) const
{
    if (kind_ == InternetProbeKind::Ftp) {
        // The proxy logs in to the FTP server for us; a 2xx answer says it got in.
        long code = 0;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
        if (result != CURLE_OK || code < 200 || code > 299) {
            record.status = ProxyStatus::NotConnected;
            return false;
        }
    } else {
        // A timeout or a broken connection still leaves whatever arrived before it to judge.
        if (answer_->Length() == 0) {
            record.status = ProxyStatus::NotConnected;
            return false;
        }
        if (!answer_->HasVerifyString()) {
            record.status = ProxyStatus::NotMatched;
            return false;
        }
    }
    record.status = ProxyStatus::Working;
    record.time = ProbeSeconds(start, end);
    return true;
}

} // namespace tessival
