#pragma once

#include "check/Probes.h"
#include "core/CheckResource.h"
#include "support/LoopbackPeer.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>

namespace tessival::test {

inline constexpr std::uint32_t kConnectMs = 1000;
inline constexpr std::uint32_t kCheckMs = 1500;
inline constexpr double kOldTime = 9.5; // a time no probe here can measure
inline constexpr const char* kVerify = "tessival-verified";

// Targets with names that are never resolved: the proxy under test gets them as text.
inline ProbeConfig TestConfig(const char* httpUrl = "http://verify.test:8080/check.html",
                              const char* verify = kVerify)
{
    ProbeConfig config;
    const ActiveCheckSet checks{httpUrl, verify, "https://verify.test:8443/check.html", verify,
                                "ftp://ftp.test:2121/pub"};
    if (!PrepareProbes(kConnectMs, kCheckMs, checks, config))
        ADD_FAILURE() << "PrepareProbes failed";
    return config;
}

inline ProxyServer LoopbackProxy(std::string type, std::uint16_t port, std::string user = {},
                                 std::string password = {})
{
    ProxyServer record;
    record.type = std::move(type);
    record.address = LoopbackPeer::kAddress;
    record.port = port;
    record.user = std::move(user);
    record.password = std::move(password);
    record.status = ProxyStatus::NotChecked;
    record.time = kOldTime;
    return record;
}

// The active check set of the run tests: verify pages that no probe here fetches directly.
inline ActiveCheckSet TestCheckSet()
{
    return {"http://verify.test:8080/check.html", kVerify, "https://verify.test:8443/", kVerify,
            "ftp://ftp.test/"};
}

// An HTTP answer that carries the verify string.
inline const std::string kVerifiedAnswer =
    "HTTP/1.1 200 OK\r\nContent-Length: 24\r\n\r\n<p>tessival-verified</p>";

// Peers that take what the probe sends and never answer.
inline void Silent(PeerConnection& c)
{
    c.ReadToEnd();
}

// A SOCKS5 proxy that chooses "no authentication" and then leaves the probe waiting.
inline void Socks5NoAuth(PeerConnection& c)
{
    c.ReadExactly(4);
    c.Send(std::string("\x05\x00", 2));
    c.ReadToEnd();
}

// Answers the request head with `answer` and closes.
inline LoopbackPeer::Script HttpAnswer(std::string answer)
{
    return [answer](PeerConnection& c) {
        c.ReadUntil("\r\n\r\n");
        c.Send(answer);
    };
}

// Answers the request head with `answer`, then waits (up to 2 s) for the probe to close first.
inline LoopbackPeer::Script HttpAnswerHeldOpen(std::string answer)
{
    return [answer](PeerConnection& c) {
        c.ReadUntil("\r\n\r\n");
        c.Send(answer);
        c.ReadToEnd(std::chrono::seconds(2));
    };
}

struct ProbeOutcome {
    bool result = false;
    ProxyServer record;
    std::chrono::milliseconds elapsed{0};
    std::string received; // what the peer read
    std::size_t accepted = 0;
};

using ProbeFunction = bool (*)(const ProbeConfig&, ProxyServer&);

// Probes `record` at a peer that runs `script` (no script: a port that refuses).
inline ProbeOutcome ProbeAgainst(const ProbeConfig& config, ProxyServer record,
                                 const LoopbackPeer::Script& script,
                                 ProbeFunction probe = &ProbeProxy)
{
    std::optional<LoopbackPeer> peer;
    if (script)
        peer.emplace(script);
    record.port = peer ? peer->Port() : RefusedLoopbackPort();
    ProbeOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    outcome.result = probe(config, record);
    outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    outcome.record = record;
    if (peer) {
        peer->Stop(); // the scripts drain what the probe sent, then end
        outcome.accepted = peer->Accepted();
        outcome.received = peer->Received();
    }
    return outcome;
}

// The verdict: Working with a new time, or a failure that keeps it.
inline void ExpectVerdict(const ProbeOutcome& outcome, ProxyStatus status)
{
    EXPECT_EQ(outcome.record.status, status);
    EXPECT_EQ(outcome.result, status == ProxyStatus::Working);
    if (status == ProxyStatus::Working) {
        EXPECT_NE(outcome.record.time, kOldTime);
        EXPECT_GE(outcome.record.time, 0.0);
        EXPECT_LT(outcome.record.time, (kConnectMs + kCheckMs) * 0.001 + 1.0);
    } else {
        EXPECT_EQ(outcome.record.time, kOldTime);
    }
}

inline long PeakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace tessival::test
