#pragma once

// The user's own target, fetched through a proxy that passed its verify page: it must answer
// with the expected status and hold the expected text. Redirects are followed, as a browser
// would.

#include "check/AnswerScanner.h"
#include "check/CheckVerdict.h"
#include "check/ProxyRoute.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tessival {

struct TargetCheck {
    std::string url;
    std::shared_ptr<const SearchPattern> pattern; // the text, shared by every fetch of a run
    std::uint32_t status = 200;
    bool verifiesDirectly = false; // an https target whose certificate verifies from here
};

class TargetTransfer final {
public:
    ProxyRoute route;

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* transfer);
    bool StringFound() const { return search_ && search_->Found(); }
    bool Searched() const { return search_.has_value(); }
    bool Received() const { return received_; }
    bool EndedByBody() const { return endedByBody_; }

private:
    friend bool SetUpTargetThroughProxy(CURL*, const ProbeConfig&, const ProxyServer&,
                                        const TargetCheck&, TargetTransfer&);
    std::optional<StreamSearch> search_;
    bool endedByBody_ = false;
    bool received_ = false;
};

bool SetUpTargetThroughProxy(CURL* handle, const ProbeConfig& config, const ProxyServer& record,
                             const TargetCheck& target, TargetTransfer& transfer);
// Working, or why the target failed: "fails the target (HTTP 403)", "(string missing)",
// "(timed out)", or "intercepts TLS" when its certificate verifies only directly.
CheckVerdict ReadTargetAnswer(CURL* handle, CURLcode result, const TargetCheck& target,
                              const TargetTransfer& transfer);

// The verdict of a target that did not answer within the check's time.
CheckVerdict TargetTimedOut();

} // namespace tessival
