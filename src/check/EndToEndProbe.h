#pragma once

// The end-to-end check: the verify page fetched through the proxy, the way the proxy's type
// speaks, judged by one rule for every type: a 2xx answer whose body holds the verify string.
// FTP proxies log in to the FTP target as the plain FTP probe does.
//
// Split in two so an event loop can drive the transfer: SetUpEndToEnd configures an easy
// handle, and JudgeEndToEnd reads the finished transfer.

#include "check/AnswerScanner.h"
#include "check/CheckVerdict.h"
#include "check/PageDigest.h"
#include "check/ProxyRoute.h"

#include <cstdint>
#include <optional>

namespace tessival {

// The state of one end-to-end transfer; it must outlive the transfer.
class EndToEndTransfer final {
public:
    ProxyRoute route;
    // Read just before the connect to the proxy; the time of success runs from here.
    std::uint32_t startTick = 0;

    // The verify page as fetched directly, set before the transfer starts: the body must come
    // back the same. Null: no comparison.
    const PageFingerprint* reference = nullptr;
    // The https verify page's certificate verifies when fetched directly, so one that does not
    // through the proxy was swapped on the way.
    bool verifiesDirectly = false;
    // The verify page came directly without a login, so a 401 through an HTTP proxy is the
    // proxy's own (some answer a missing or wrong password so, in place of 407).
    bool openDirectly = false;

    // The body only: headers are never searched. Ends the transfer once the string is found,
    // or, when compared, once the body is longer than the page's.
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* transfer);

    std::uint64_t BodyBytes() const { return bodyBytes_; }
    bool StringFound() const { return verify_ && verify_->Found(); }
    // The transfer was ended by OnBody, not by the proxy or a timeout.
    bool EndedByBody() const { return endedByBody_; }
    // The body differs from the reference (call once the transfer has ended).
    bool BodyDiffers();

private:
    friend bool SetUpEndToEnd(CURL*, const ProbeConfig&, const ProxyServer&, EndToEndTransfer&);

    std::optional<StreamSearch> verify_; // none for FTP, which has no verify string
    std::uint64_t bodyBytes_ = 0;
    bool endedByBody_ = false;
    PageDigest digest_;
};

// Configures `handle` for the record's end-to-end check; false for a type without one or when
// libcurl refuses an option. Sets startTick to now; an engine that connects later resets it.
bool SetUpEndToEnd(CURL* handle, const ProbeConfig& config, const ProxyServer& record,
                   EndToEndTransfer& transfer);

// The verdict on the finished transfer; `result` is what the transfer ended with.
CheckVerdict JudgeEndToEnd(CURL* handle, CURLcode result, EndToEndTransfer& transfer);

} // namespace tessival
