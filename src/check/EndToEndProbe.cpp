#include "check/EndToEndProbe.h"

#include "check/ProbeClock.h"

namespace tessival {

namespace {

CheckVerdict Verdict(ProxyStatus status, CheckFailure failure, std::string reason)
{
    CheckVerdict verdict;
    verdict.status = status;
    verdict.failure = failure;
    verdict.reason = std::move(reason);
    return verdict;
}

// The answer named a way to log in (WWW-Authenticate).
bool AsksForLogin(CURL* handle)
{
    long offered = 0;
    return curl_easy_getinfo(handle, CURLINFO_HTTPAUTH_AVAIL, &offered) == CURLE_OK && offered != 0;
}

} // namespace

std::size_t EndToEndTransfer::OnBody(char* data, std::size_t size, std::size_t count,
                                     void* transfer)
{
    auto& self = *static_cast<EndToEndTransfer*>(transfer);
    const std::size_t bytes = size * count;
    self.bodyBytes_ += bytes;
    if (self.verify_ && !self.verify_->Found())
        self.verify_->Feed({data, bytes});
    if (self.reference) {
        // Longer than the page: altered, whatever comes after.
        if (self.bodyBytes_ > self.reference->length) {
            self.endedByBody_ = true;
            return 0;
        }
        self.digest_.Feed({data, bytes});
        return bytes;
    }
    // Nothing after the string can change the verdict unless the whole body is compared; an
    // endless page costs no more time.
    if (self.verify_ && self.verify_->Found()) {
        self.endedByBody_ = true;
        return 0;
    }
    return bytes;
}

bool EndToEndTransfer::BodyDiffers()
{
    return reference && (bodyBytes_ != reference->length || digest_.Finish() != *reference);
}

bool SetUpEndToEnd(CURL* handle, const ProbeConfig& config, const ProxyServer& record,
                   EndToEndTransfer& transfer)
{
    const std::optional<ProxyKind> kind = ProxyKindOf(record);
    if (!kind)
        return false;
    std::string url;
    switch (*kind) {
    case ProxyKind::HttpTunnel:
        url = TargetUrl("https", config.httpsTarget, true);
        // The run's shared tables: a long verify string is not copied for every probe.
        if (config.httpsVerifyPattern)
            transfer.verify_.emplace(config.httpsVerifyPattern);
        else
            transfer.verify_.emplace(config.httpsVerifyString);
        break;
    case ProxyKind::Ftp:
        url = TargetUrl("ftp", config.ftpTarget, false);
        transfer.verify_.reset();
        break;
    default:
        url = TargetUrl("http", config.httpTarget, true);
        if (config.httpVerifyPattern)
            transfer.verify_.emplace(config.httpVerifyPattern);
        else
            transfer.verify_.emplace(config.httpVerifyString);
        break;
    }
    transfer.bodyBytes_ = 0;
    transfer.endedByBody_ = false;
    if (!RouteThroughProxy(handle, config, record, *kind, std::move(url), transfer.route))
        return false;
    // The verify URL's own login is the target's, as the list's probes send it.
    const VerifyTarget* target = *kind == ProxyKind::Ftp          ? &config.ftpTarget
                                 : *kind == ProxyKind::HttpTunnel ? &config.httpsTarget
                                                                  : &config.httpTarget;
    if (!SetTargetCredentials(handle, *target))
        return false;
    transfer.startTick = ProbeTick();
    return curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &EndToEndTransfer::OnBody) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
}

CheckVerdict JudgeEndToEnd(CURL* handle, CURLcode result, EndToEndTransfer& transfer)
{
    const std::uint32_t end = ProbeTick();
    if (auto failure = RouteFailure(handle, result, transfer.route, transfer.BodyBytes() > 0)) {
        if (failure->failure == CheckFailure::TlsUntrusted && transfer.verifiesDirectly)
            return Verdict(ProxyStatus::NotConnected, CheckFailure::InterceptsTls,
                           "intercepts TLS (certificate not trusted)");
        return *failure;
    }
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    if (code == 0)
        return Verdict(ProxyStatus::NotConnected, CheckFailure::NoAnswer, "no answer");
    const ProxyKind kind = transfer.route.kind;
    if (code == 401 && kind == ProxyKind::Http && transfer.openDirectly && AsksForLogin(handle))
        return PasswordVerdict(transfer.route);
    if (code < 200 || code > 299) {
        // Through a tunnel the status is the page's own; an HTTP proxy answers for itself too.
        if (code >= 400 && (kind == ProxyKind::Http || kind == ProxyKind::Ftp))
            return Verdict(ProxyStatus::NotConnected, CheckFailure::ProxyRefused,
                           "proxy refused the request (HTTP " + std::to_string(code) + ")");
        return Verdict(ProxyStatus::NotConnected, CheckFailure::PageStatus,
                       "verify page status " + std::to_string(code));
    }
    if (transfer.route.kind != ProxyKind::Ftp && !transfer.StringFound()) {
        // A page that came too slowly: another try would cost the timeout again.
        if (result == CURLE_OPERATION_TIMEDOUT)
            return Verdict(ProxyStatus::NotConnected, CheckFailure::TimedOut,
                           "timed out (the page came too slowly)");
        return Verdict(ProxyStatus::NotMatched, CheckFailure::StringMissing,
                       "verify string missing");
    }
    if (transfer.reference) {
        // A body cut short by the proxy or the clock cannot be told altered.
        if (result != CURLE_OK && !transfer.EndedByBody()) {
            if (result == CURLE_OPERATION_TIMEDOUT)
                return Verdict(ProxyStatus::NotConnected, CheckFailure::TimedOut, "timed out");
            return Verdict(ProxyStatus::NotConnected, CheckFailure::NoAnswer,
                           "the page broke off: " + ShortCurlText(handle, result));
        }
        if (transfer.BodyDiffers())
            return Verdict(ProxyStatus::NotMatched, CheckFailure::AltersPage, "alters the page");
    }
    CheckVerdict verdict;
    verdict.status = ProxyStatus::Working;
    verdict.seconds = ProbeSeconds(transfer.startTick, end);
    return verdict;
}

} // namespace tessival
