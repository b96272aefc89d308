#pragma once

// Probes: does one proxy work? Each probe reads a copy of a ProxyServer and writes its verdict
// (Working with the time, Not Matched or Not Connected) into that copy.
//
// Calling a probe directly, e.g. from a test against a real proxy on loopback:
//
//     ProbeConfig config;
//     ActiveCheckSet checks;
//     checks.httpVerifyUrl = "http://127.0.0.1:18080/verify.html";
//     checks.httpVerifyString = "tessival-ok";
//     checks.httpsVerifyUrl = "https://127.0.0.1:18443/verify.html";
//     checks.httpsVerifyString = "tessival-ok";
//     checks.ftpVerifyUrl = "ftp://127.0.0.1:18021/";
//     ASSERT_TRUE(PrepareProbes(1000, 2000, checks, config)); // connect 1 s, check 2 s
//     config.caBundle = "/tmp/x/test-ca.pem"; // trust a test CA instead of the system store
//
//     ProxyServer proxy;
//     proxy.type = "SOCKS5";
//     proxy.address = 0x7F000001; // 127.0.0.1, host order
//     proxy.port = 11080;
//     EXPECT_TRUE(ProbeProxy(config, proxy));
//     EXPECT_EQ(proxy.status, ProxyStatus::Working);
//
// Filling the fields of ProbeConfig by hand works as well (the targets through ParseVerifyUrl).
// A config is read-only while probes run, so any number of threads may share one.

#include "core/CheckResource.h"
#include "core/ProxyServer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tessival {

struct CheckVerdict;
struct SearchPattern;

enum class VerifyProtocol { Http, Https, Ftp };

// A verify URL taken apart.
struct VerifyTarget {
    std::string host;
    std::uint16_t port = 0;
    std::string path; // empty, or beginning with "/"
    std::string user;
    std::string password;

    bool operator==(const VerifyTarget&) const = default;
};

struct ProbeConfig {
    std::uint32_t connectTimeoutMs = 5000;
    std::uint32_t checkTimeoutMs = 45000;
    std::string httpVerifyUrl; // sent as configured by the raw HTTP probe
    std::string httpVerifyString;
    std::string httpsVerifyUrl;
    std::string httpsVerifyString;
    VerifyTarget httpTarget;
    VerifyTarget httpsTarget;
    VerifyTarget ftpTarget;
    // PEM bundle that HTTPS targets are verified against; empty: the system's trust store.
    std::string caBundle;
    // The verify strings' search tables, built once by a run and shared by all its probes
    // (empty: each probe builds its own from the strings above).
    std::shared_ptr<const SearchPattern> httpVerifyPattern;
    std::shared_ptr<const SearchPattern> httpsVerifyPattern;
    // Judge every type by fetching the verify page through the proxy (EndToEndProbe.h) instead
    // of the probes below.
    bool endToEnd = false;
};

// Fills `target` from `text`; false for an empty text or a port of 0. The protocol gives the
// default port (80, 443, 21).
bool ParseVerifyUrl(VerifyProtocol protocol, std::string_view text, VerifyTarget& target);

// Stores the timeouts and texts and parses the three verify URLs; false when any of them is
// unusable, and no check can run then. Leaves caBundle as it was.
bool PrepareProbes(std::uint32_t connectTimeoutMs, std::uint32_t checkTimeoutMs,
                   const ActiveCheckSet& checks, ProbeConfig& config);
// The counterpart of PrepareProbes once the last probe of a run has ended.
void FinishProbes(ProbeConfig& config);

// The probe a record takes, by its upper-cased type (and, for HTTP, its credentials).
enum class ProbeKind { None, HttpRaw, HttpInternet, HttpsInternet, FtpInternet, Connect, Socks5 };
ProbeKind ChooseProbe(const ProxyServer& record);

// Checks one record and returns when it is judged: the probe a run would start for it
// (LoopProbes.h), or with `endToEnd` the run's end-to-end check (without judge, page
// comparison or target), on a loop of its own on the calling thread. False and the record
// untouched for a type that has none.
bool ProbeProxy(const ProbeConfig& config, ProxyServer& record);
// The same, telling why a check failed (the probes give only a status, so their reason is what
// the status says; the end-to-end check tells more).
bool ProbeProxy(const ProbeConfig& config, ProxyServer& record, CheckVerdict& verdict);
// What the probes tell of a record they judged: its status, and a reason that says no more
// than the status.
CheckVerdict VerdictOfProbes(const ProxyServer& record, bool works);

} // namespace tessival
