#pragma once

// The exchange that opens a way to the client's target through one upstream proxy, in the
// upstream's own protocol: an HTTP proxy gets the request itself (absolute URI, its own
// Proxy-Authorization) or a CONNECT; an HTTPS-type entry a CONNECT; SOCKS4 (4a for names) and
// SOCKS5 (with the entry's user name and password) their connect requests. Bytes in, bytes
// out; the session does the socket work.

#include "core/ProxyServer.h"
#include "serve/FrontReader.h"

#include <optional>
#include <string>

namespace tessival::serve {

enum class UpstreamKind { Http, HttpsConnect, Socks4, Socks5 };

// The kind an entry's type names (any letter case); nothing for types that cannot carry a
// client's connection (FTP, unknown texts).
std::optional<UpstreamKind> UpstreamKindOf(const std::string& type);

// How an attempt through an upstream ended when it did not open.
enum class AttemptFailure {
    Broken, // no connect, a timeout or an answer that is not the protocol: the upstream's fault
    NeedPassword, // it wants credentials the entry lacks, or refused the entry's
    Refused,      // it answered properly but would not reach the target (maybe the target's fault)
    Unanswered,   // it took the request for the target and said nothing in time: the target's
                  // connects may hang (a firewalled host), so nobody is to blame
};

class UpstreamHandshake final {
public:
    enum class Step { NeedMore, Open, Failed };

    UpstreamHandshake(UpstreamKind kind, const ProxyServer& upstream, const FrontRequest& request);

    // What to send now (taken by the caller).
    std::string& Output() { return out_; }
    // Reads the upstream's answer from `in` (what follows the handshake stays there for the
    // client). A forwarded HTTP request without a body opens once the answer's status line
    // shows no 407 (the whole answer stays for the client); one with a body opens at once, as
    // the upstream may wait for the body before it answers.
    Step Feed(std::string& in);

    AttemptFailure Failure() const { return failure_; }
    // Waiting for a forwarded request's answer only to see whether the upstream wants a
    // password: a slow origin is no fault of the upstream, so on timeout the way is open.
    bool OpenWhenSlow() const { return phase_ == Phase::ForwardAnswer; }
    // The answer read is a forwarded request's: the upstream's own, or the origin's passed on.
    bool ReadsForwardedAnswer() const { return phase_ == Phase::ForwardAnswer; }
    const std::string& Why() const { return why_; }
    // How a wait that ran out ends: the upstream's own silence before it took the request for
    // the target is its fault; after that it may be waiting for the target.
    AttemptFailure SilenceFailure() const;

private:
    Step Fail(AttemptFailure failure, std::string why);
    Step FeedHttpConnect(std::string& in);
    Step FeedForwardAnswer(const std::string& in);
    Step FeedSocks4(std::string& in);
    Step FeedSocks5(std::string& in);
    void SendSocks5Connect();

    enum class Phase {
        Start,
        ForwardAnswer,
        HttpAnswer,
        Socks4Answer,
        Socks5Method,
        Socks5Auth,
        Socks5Answer
    };
    UpstreamKind kind_;
    ProxyServer upstream_; // a copy: the pool may grow while the attempt runs
    const FrontRequest& request_;
    Phase phase_ = Phase::Start;
    std::string out_;
    AttemptFailure failure_ = AttemptFailure::Broken;
    std::string why_;
};

// The client's plain HTTP request written again for the way it goes: in absolute form with the
// upstream's credentials to an HTTP proxy, in origin form through a tunnel; always
// "Connection: close", never the front's credentials.
std::string ForwardHead(const FrontRequest& request, const ProxyServer* httpProxy);

// "Basic base64(user:password)"
std::string BasicAuthorization(const std::string& user, const std::string& password);

} // namespace tessival::serve
