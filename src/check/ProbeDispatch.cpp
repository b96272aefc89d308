#include "check/EndToEndProbe.h"
#include "check/InternetLibrary.h"
#include "check/Probes.h"

namespace tessival {

namespace {

// Linux has no dial-up state to ask about: a connection can always be attempted.
bool CanAttemptConnect()
{
    return true;
}

} // namespace

bool PrepareProbes(std::uint32_t connectTimeoutMs, std::uint32_t checkTimeoutMs,
                   const ActiveCheckSet& checks, ProbeConfig& config)
{
    if (!CanAttemptConnect())
        return false;
    config.connectTimeoutMs = connectTimeoutMs;
    config.checkTimeoutMs = checkTimeoutMs;
    config.httpVerifyUrl = checks.httpVerifyUrl;
    config.httpVerifyString = checks.httpVerifyString;
    config.httpsVerifyUrl = checks.httpsVerifyUrl;
    config.httpsVerifyString = checks.httpsVerifyString;
    if (!ParseVerifyUrl(VerifyProtocol::Http, checks.httpVerifyUrl, config.httpTarget) ||
        !ParseVerifyUrl(VerifyProtocol::Https, checks.httpsVerifyUrl, config.httpsTarget) ||
        !ParseVerifyUrl(VerifyProtocol::Ftp, checks.ftpVerifyUrl, config.ftpTarget))
        return false;
    // POSIX sockets need no start; the internet library needs its one-time global set-up.
    return StartInternetLibrary();
}

void FinishProbes(ProbeConfig&)
{
    // Nothing to stop: sockets need no library, and libcurl's global state stays for the
    // process (tearing it down is unsafe while any other thread might still use libcurl).
}

bool ProbeProxy(const ProbeConfig& config, ProxyServer& record)
{
    if (config.endToEnd)
        return ProbeEndToEnd(config, record);
    std::string type = record.type;
    for (char& c : type) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (type == "HTTP") {
        if (!record.user.empty() || !record.password.empty())
            return ProbeHttpInternet(config, record);
        return ProbeHttpRaw(config, record);
    }
    if (type == "HTTPS")
        return ProbeHttpsInternet(config, record);
    if (type == "FTP")
        return ProbeFtpInternet(config, record);
    if (type == "SOCKS4")
        return ProbeConnect(config, record);
    if (type == "SOCKS5")
        return ProbeSocks5(config, record);
    return false;
}

bool ProbeProxy(const ProbeConfig& config, ProxyServer& record, CheckVerdict& verdict)
{
    if (config.endToEnd)
        return ProbeEndToEnd(config, record, &verdict);
    const ProxyStatus before = record.status;
    const bool ok = ProbeProxy(config, record);
    verdict = CheckVerdict{};
    verdict.status = record.status;
    verdict.seconds = ok ? record.time : 0.0;
    if (ok)
        return true;
    if (!ProxyKindOf(record)) {
        verdict.status = before;
        verdict.failure = CheckFailure::Unsupported;
        verdict.reason = "no check for this type";
    } else if (record.status == ProxyStatus::NotMatched) {
        verdict.failure = CheckFailure::StringMissing;
        verdict.reason = "verify string missing";
    } else {
        verdict.failure = CheckFailure::NoAnswer;
        verdict.reason = "not connected";
    }
    return false;
}

} // namespace tessival
