#include "check/EndToEndProbe.h"
#include "check/Probes.h"
#include "engine/CurlGlobal.h"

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
    return StartCurlGlobal();
}

void FinishProbes(ProbeConfig&)
{
    // Nothing to stop: sockets need no library, and libcurl's global state stays for the
    // process (tearing it down is unsafe while any other thread might still use libcurl).
}

ProbeKind ChooseProbe(const ProxyServer& record)
{
    std::string type = record.type;
    for (char& c : type) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (type == "HTTP") {
        if (!record.user.empty() || !record.password.empty())
            return ProbeKind::HttpInternet;
        return ProbeKind::HttpRaw;
    }
    if (type == "HTTPS")
        return ProbeKind::HttpsInternet;
    if (type == "FTP")
        return ProbeKind::FtpInternet;
    if (type == "SOCKS4")
        return ProbeKind::Connect;
    if (type == "SOCKS5")
        return ProbeKind::Socks5;
    return ProbeKind::None;
}

bool ProbeProxy(const ProbeConfig& config, ProxyServer& record)
{
    if (config.endToEnd)
        return ProbeEndToEnd(config, record);
    switch (ChooseProbe(record)) {
    case ProbeKind::HttpRaw:
        return ProbeHttpRaw(config, record);
    case ProbeKind::HttpInternet:
        return ProbeHttpInternet(config, record);
    case ProbeKind::HttpsInternet:
        return ProbeHttpsInternet(config, record);
    case ProbeKind::FtpInternet:
        return ProbeFtpInternet(config, record);
    case ProbeKind::Connect:
        return ProbeConnect(config, record);
    case ProbeKind::Socks5:
        return ProbeSocks5(config, record);
    case ProbeKind::None:
        break;
    }
    return false;
}

CheckVerdict VerdictOfProbes(const ProxyServer& record, bool works)
{
    CheckVerdict verdict;
    verdict.status = record.status;
    verdict.seconds = works ? record.time : 0.0;
    if (works)
        return verdict;
    if (!ProxyKindOf(record)) {
        verdict.failure = CheckFailure::Unsupported;
        verdict.reason = "no check for this type";
    } else if (record.status == ProxyStatus::NotMatched) {
        verdict.failure = CheckFailure::StringMissing;
        verdict.reason = "verify string missing";
    } else {
        verdict.failure = CheckFailure::NoAnswer;
        verdict.reason = "not connected";
    }
    return verdict;
}

bool ProbeProxy(const ProbeConfig& config, ProxyServer& record, CheckVerdict& verdict)
{
    if (config.endToEnd)
        return ProbeEndToEnd(config, record, &verdict);
    const bool works = ProbeProxy(config, record);
    verdict = VerdictOfProbes(record, works);
    return works;
}

} // namespace tessival
