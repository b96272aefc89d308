#pragma once

#include "core/ProxyServer.h"

#include <string>

namespace tessival {

// Why an end-to-end check did not pass; the reason text says it to the user.
enum class CheckFailure {
    None,
    Refused,         // the proxy's port refused the connection
    ConnectTimeout,  // no connection within the connect timeout
    ConnectFailed,   // any other connect error
    ProxyRefused,    // the proxy refused the request or the tunnel
    NotAProxy,       // what answered does not speak the proxy's protocol
    TlsFailure,      // the TLS handshake with the https target failed
    TlsUntrusted,    // the https target's certificate did not verify
    InterceptsTls,   // ... through the proxy, while it verifies directly
    NoAnswer,        // the connection ended before any answer
    TimedOut,        // the check timeout ran out
    PageStatus,      // the verify page answered, but not 2xx
    StringMissing,   // 2xx, but the verify string is not in the body
    NeedsPassword,   // 407 or a SOCKS method that needs credentials, and none were sent
    PasswordRefused, // the credentials sent were refused
    AltersPage,      // the verify page came back other than it is
    FailsTarget,     // the user's target did not answer as it must
    TargetTimedOut,  // the user's target did not answer within the check timeout
    Unsupported,     // a type no check exists for, or a transfer that could not be set up
};

struct CheckVerdict {
    ProxyStatus status = ProxyStatus::NotConnected;
    CheckFailure failure = CheckFailure::None;
    std::string reason;   // empty when Working
    double seconds = 0.0; // the time of a Working check

    bool Working() const { return status == ProxyStatus::Working; }
    // Another try within the run could end otherwise: a fast failure (a reset, a refusal after
    // the accept, garbage), not a time-out that would cost the whole check timeout again, nor
    // what fails the same way every time.
    bool WorthRetrying() const;
};

} // namespace tessival
