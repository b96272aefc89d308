/*
 * Fetches the user's target through a proxy with a libcurl handle and turns the outcome into a
 * verdict. SetUpTargetThroughProxy routes the handle, follows up to five http or https redirects
 * and points the body callback at a TargetTransfer it resets for this fetch. OnBody feeds the body
 * to the text search and stops the transfer once the text is found; ReadTargetAnswer then reads
 * the libcurl result, the final response code and the search outcome, in that order.
 */
#include "check/TargetProbe.h"

namespace tessival {

namespace {

CheckVerdict FailsTarget(CheckFailure failure, const std::string& why,
                         ProxyStatus status = ProxyStatus::NotMatched)
{
    CheckVerdict verdict;
    verdict.status = status;
    verdict.failure = failure;
    verdict.reason = "fails the target (" + why + ")";
    return verdict;
}

} // namespace

std::size_t TargetTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* transfer)
{
    auto& self = *static_cast<TargetTransfer*>(transfer);
    // libcurl passes size and count; their product is the chunk's length in bytes.
    const std::size_t bytes = size * count;
    self.received_ = self.received_ || bytes > 0;
    if (!self.search_ || self.search_->Found())
        return bytes;
    self.search_->Feed({data, bytes});
    // Returning 0, fewer bytes than given, makes libcurl abort the transfer; endedByBody_ records
    // that the abort came from the found text.
    if (self.search_->Found()) {
        self.endedByBody_ = true;
        return 0;
    }
    return bytes;
}

bool SetUpTargetThroughProxy(CURL* handle, const ProbeConfig& config, const ProxyServer& record,
                             const TargetCheck& target, TargetTransfer& transfer)
{
    std::optional<ProxyKind> kind = ProxyKindOf(record);
    if (!kind)
        return false;
    // An FTP proxy is an HTTP proxy that also fetches ftp:// URLs for its clients.
    if (*kind == ProxyKind::Ftp)
        kind = ProxyKind::Http;
    // An empty text means no search, so any body passes.
    if (target.pattern && !target.pattern->text.empty())
        transfer.search_.emplace(target.pattern);
    else
        transfer.search_.reset();
    transfer.endedByBody_ = false;
    transfer.received_ = false;
    return RouteThroughProxy(handle, config, record, *kind, target.url, transfer.route) &&
           curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TargetTransfer::OnBody) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
}

CheckVerdict TargetTimedOut()
{
    return FailsTarget(CheckFailure::TargetTimedOut, "timed out", ProxyStatus::NotConnected);
}

CheckVerdict ReadTargetAnswer(CURL* handle, CURLcode result, const TargetCheck& target,
                              const TargetTransfer& transfer)
{
    if (auto failure = RouteFailure(handle, result, transfer.route, transfer.Received())) {
        switch (failure->failure) {
        case CheckFailure::TlsUntrusted:
            // The target's certificate verifies directly but not through the proxy, so the failure
            // is put down to the proxy intercepting TLS.
            if (target.verifiesDirectly) {
                failure->failure = CheckFailure::InterceptsTls;
                failure->reason = "intercepts TLS (certificate not trusted)";
                return *failure;
            }
            break;
        case CheckFailure::TimedOut:
            return TargetTimedOut();
        case CheckFailure::NeedsPassword:
        case CheckFailure::PasswordRefused:
            return *failure;
        default:
            break;
        }
        // Every other route failure, an untrusted certificate that also fails directly included,
        // fails the target as not connected with the route's reason.
        return FailsTarget(CheckFailure::FailsTarget, failure->reason, ProxyStatus::NotConnected);
    }
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    // The final response must match exactly: expecting 200, a 403 gives "fails the target (HTTP
    // 403)" as not matched.
    if (code != static_cast<long>(target.status))
        return FailsTarget(CheckFailure::FailsTarget, "HTTP " + std::to_string(code));
    if (transfer.Searched() && !transfer.StringFound()) {
        // A body cut short may have held the string further on.
        if (result == CURLE_OPERATION_TIMEDOUT)
            return TargetTimedOut();
        return FailsTarget(CheckFailure::FailsTarget, "string missing");
    }
    CheckVerdict verdict;
    verdict.status = ProxyStatus::Working;
    return verdict;
}

} // namespace tessival
