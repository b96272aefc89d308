#pragma once

// Finding the type of an entry that came without one. Every type gets evidence of its own, so
// one protocol's silence never fails another. A first greeting tells a SOCKS5 server (its
// version comes back) from an HTTP proxy that reads lines (an error comes back); an HTTP proxy
// that waits for a whole request says nothing, so the HTTP check starts anyway soon after,
// beside the greeting. A SOCKS5 server is checked end to end at once; SOCKS4, on the evidence
// of a SOCKS4 request of its own, once SOCKS5 failed; HTTPS (CONNECT) once the address answered
// HTTP but not a plain request. The first type that works, or that asks for a password, settles
// the entry.

#include "check/CheckVerdict.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessival {

// The types in the order they are preferred when more than one could be tried.
inline constexpr std::array<std::string_view, 4> kDetectionOrder = {"SOCKS5", "SOCKS4", "HTTP",
                                                                    "HTTPS"};

// A SOCKS5 greeting whose method count (10) is a line feed: a SOCKS5 server answers with its
// choice, an HTTP proxy that reads lines with an error to the line. The methods are no
// authentication, user name and password, and eight private ones that servers pass over.
inline constexpr std::string_view kSocks5Greeting{
    "\x05\x0a\x00\x02\x80\x81\x82\x83\x84\x85\x86\x87", 12};

// The SOCKS4 request that asks for a tunnel to `address`:`port` (IPv4, host order), or, when
// `host` is not empty, the SOCKS4a form that names the host.
std::string Socks4Request(std::uint32_t address, std::uint16_t port, std::string_view host);

// What a connection of its own told of one SOCKS version.
enum class Greeting {
    Answered,    // a reply of that version: a server of it is there
    Http,        // an HTTP status line: an HTTP proxy is there
    Other,       // something else came back, or the connection closed
    Silent,      // nothing within the check timeout
    Unreachable, // the connect failed
};

// The first bytes of an answer to kSocks5Greeting or to a SOCKS4 request; nothing while they do
// not tell yet.
std::optional<Greeting> ClassifySocks5Answer(std::string_view bytes);
std::optional<Greeting> ClassifySocks4Answer(std::string_view bytes);

class TypeDetection final {
public:
    TypeDetection();

    // What the greetings told; `failure` says why for Unreachable.
    void Socks5Greeted(Greeting greeting, const CheckVerdict& failure = {});
    void Socks4Greeted(Greeting greeting, const CheckVerdict& failure = {});
    // The SOCKS5 greeting has waited long (half the check timeout) without an answer.
    void Socks5Slow();
    // The SOCKS5 greeting has had a moment to answer: HTTP is checked unless SOCKS5 answered.
    void HttpDue();
    // The outcome of the end-to-end check as `type`.
    void Tried(std::string_view type, const CheckVerdict& verdict);

    // SOCKS4's greeting is needed: SOCKS5's failed, so a server that speaks only SOCKS4 may be
    // there. (A SOCKS4 request makes the server connect to the page, so it is not sent to
    // every SOCKS5 server.)
    bool WantsSocks4Greeting() const;
    bool Socks5Answered() const { return types_[0].greeted; }
    bool AnsweredHttp() const { return answeredHttp_; }

    // The types whose end-to-end check may start now and has not been asked for yet; each is
    // handed out once.
    std::vector<std::string_view> TakeStartable();

    // A type settled the entry, or every type failed.
    bool Over() const;
    // A type settled the entry: it works, or it asks for a password.
    bool Decided() const { return decided_.has_value(); }
    // The type that settled it; only when Decided().
    std::string_view Type() const { return kDetectionOrder[*decided_]; }
    // End-to-end checks asked for so far.
    std::size_t Tries() const { return tries_; }
    // Why no type is kept: "no type worked" with each type's failure, said once when all
    // failed alike ("no type worked (refused)").
    std::string FailureReason() const;

private:
    enum class State { Waiting, Startable, Running, Failed, Worked };
    struct TypeState {
        State state = State::Waiting;
        std::string reason;
        bool greeted = false; // SOCKS: its greeting was answered
    };

    void Fail(std::size_t type, std::string reason);
    void Greeted(std::size_t type, Greeting greeting, const CheckVerdict& failure,
                 std::string_view other);
    void Release();

    std::array<TypeState, kDetectionOrder.size()> types_;
    std::optional<std::size_t> decided_;
    std::size_t tries_ = 0;
    bool socks5Slow_ = false;
    bool httpDue_ = false;
    bool answeredHttp_ = false;
};

inline constexpr std::string_view kNoTypeWorked = "no type worked";

} // namespace tessival
