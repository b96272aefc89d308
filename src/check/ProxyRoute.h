#pragma once

// Sending one request through the proxy of a record, the way its type speaks: an HTTP proxy's
// GET, CONNECT for HTTPS, the SOCKS4/4a or SOCKS5 tunnel. Shared by the end-to-end check and
// the judge fetch, which differ only in the URL and in what they keep of the answer.

#include "check/CheckVerdict.h"
#include "check/CurlSupport.h"
#include "check/Probes.h"

#include <optional>
#include <string>

namespace tessival {

enum class ProxyKind { Http, HttpTunnel, Socks4, Socks5, Ftp };

// The upper-cased type's kind; nothing for a type without one.
std::optional<ProxyKind> ProxyKindOf(const ProxyServer& record);

// What must outlive the transfer of one request through a proxy.
struct ProxyRoute {
    ProxyKind kind = ProxyKind::Http;
    bool hasCredentials = false;
    ProxyConnect connect;
    std::string proxy;
    std::string url;
    std::string user;
    std::string password;
    HeaderList headers;
};

// Sets up `handle` to fetch `url` through the record's proxy: the connect made by us within the
// connect timeout, the rest within the check timeout, nothing cached or reused, HTTPS verified
// (against config.caBundle when set). The caller adds the write function. The engine may
// replace the open-socket function with its own connected socket before the transfer; then it
// fills route.connect itself.
bool RouteThroughProxy(CURL* handle, const ProbeConfig& config, const ProxyServer& record,
                       ProxyKind kind, std::string url, ProxyRoute& route);

// The proxy asked for a password: refused when credentials were sent, else missing.
CheckVerdict PasswordVerdict(const ProxyRoute& route);

// The verdict on a connect to the proxy that failed with `error` (errno).
CheckVerdict ConnectFailureVerdict(int error);

// For a run's loop: libcurl takes `fd`, already connected to the proxy, and the rest of the
// exchange is bounded by `remainingMs`. The caller closes `fd` if route.connect.handOver still
// holds it when the transfer has ended.
bool UseConnectedSocket(CURL* handle, ProxyRoute& route, int fd, std::uint32_t remainingMs);
// For a run's loop when no socket was connected for it: libcurl connects itself, without
// blocking, within the connect timeout, and the whole transfer within both timeouts.
bool ConnectInsideCurl(CURL* handle, const ProbeConfig& config);

// The failure of a finished transfer that lies in reaching the target through the proxy
// (connect, SOCKS or CONNECT refusals, proxy authentication, TLS, time-outs), or nothing when
// the target's answer came back and it is up to the caller to judge it. `received`: some of
// the target's body arrived.
std::optional<CheckVerdict> RouteFailure(CURL* handle, CURLcode result, const ProxyRoute& route,
                                         bool received);

// A short text for what libcurl's `result` says ("TLS certificate not trusted", "connection
// reset", "timed out", ...).
std::string ShortCurlText(CURL* handle, CURLcode result);
// The transfer's connection ended with a reset.
bool ConnectionWasReset(CURL* handle);

} // namespace tessival
