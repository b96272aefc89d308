/*
 * Fetches the judge page with libcurl, either directly or through a proxy record. The set-up
 * functions configure an easy handle and send the body into a JudgeTransfer. ReadJudgeAnswer turns
 * the finished transfer into a parsed echo or a reason for failure. Fetch wraps init, set-up,
 * perform and read for the direct case.
 */
#include "check/JudgeProbe.h"

#include "check/DirectFetch.h"

namespace tessival {

namespace {

bool TakeBody(CURL* handle, JudgeTransfer& transfer)
{
    return curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &JudgeTransfer::OnBody) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
}

// The easy handle is freed by CurlHandle on every return path.
template <typename SetUp>
JudgeAnswer Fetch(SetUp setUp)
{
    CurlHandle handle(curl_easy_init());
    JudgeTransfer transfer;
    if (!handle || !setUp(handle.get(), transfer))
        return {std::nullopt, "the judge URL cannot be fetched"};
    const CURLcode result = curl_easy_perform(handle.get());
    return ReadJudgeAnswer(handle.get(), result, transfer);
}

} // namespace

std::size_t JudgeTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* transfer)
{
    auto& self = *static_cast<JudgeTransfer*>(transfer);
    const std::size_t bytes = size * count;
    // Returning 0 makes libcurl abort with a write error; the flag lets ReadJudgeAnswer report the
    // size instead. Example: 65000 bytes held plus a 1000-byte chunk exceeds 65536.
    if (self.body_.size() + bytes > kMaxBody) {
        self.overflowed_ = true;
        return 0;
    }
    self.body_.append(data, bytes);
    return bytes;
}

bool SetUpJudgeThroughProxy(CURL* handle, const ProbeConfig& config, const ProxyServer& record,
                            const std::string& judgeUrl, JudgeTransfer& transfer)
{
    std::optional<ProxyKind> kind = ProxyKindOf(record);
    if (!kind)
        return false;
    // An FTP proxy is an HTTP proxy that also fetches ftp:// URLs for its clients.
    if (*kind == ProxyKind::Ftp)
        kind = ProxyKind::Http;
    // Makes ReadJudgeAnswer judge failures through RouteFailure.
    transfer.direct = false;
    return RouteThroughProxy(handle, config, record, *kind, judgeUrl, transfer.route) &&
           TakeBody(handle, transfer);
}

bool SetUpJudgeDirect(CURL* handle, const ProbeConfig& config, const std::string& judgeUrl,
                      JudgeTransfer& transfer)
{
    transfer.direct = true;
    // The URL and headers are stored in the transfer so they live as long as the transfer does.
    transfer.route.url = judgeUrl;
    return SetUpDirectFetch(handle, config, transfer.route.url, transfer.route.headers) &&
           TakeBody(handle, transfer);
}

JudgeAnswer ReadJudgeAnswer(CURL* handle, CURLcode result, const JudgeTransfer& transfer)
{
    // Checked first because an overflow also surfaces as a failed curl result.
    if (transfer.Overflowed())
        return {std::nullopt, "the judge's answer is too large for an echo"};
    if (!transfer.direct) {
        // Proxy failures are judged with knowledge of whether any body arrived.
        if (auto failure = RouteFailure(handle, result, transfer.route, !transfer.Body().empty()))
            return {std::nullopt, failure->reason};
    } else if (result != CURLE_OK) {
        return {std::nullopt, ShortCurlText(handle, result)};
    }
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    // Only a 2xx status is parsed as an echo.
    if (code < 200 || code > 299)
        return {std::nullopt, "the judge answered HTTP " + std::to_string(code)};
    auto echo = ParseJudgeEcho(transfer.Body());
    if (!echo)
        return {std::nullopt, "the judge's answer is not an echo of the request"};
    return {std::move(echo), {}};
}

JudgeAnswer FetchJudgeDirect(const ProbeConfig& config, const std::string& judgeUrl)
{
    return Fetch([&](CURL* handle, JudgeTransfer& transfer) {
        return SetUpJudgeDirect(handle, config, judgeUrl, transfer);
    });
}

} // namespace tessival
