#pragma once

// Finding the type of an entry that came without one. One connection first tells what speaks
// at the address (see FirstAnswer); then the types that can work are tried end to end in the
// order below until one works. An address that refuses, cannot be reached or stays silent
// would do the same for every type, so it is tried once.

#include "check/CheckVerdict.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessival {

// The order the types are tried in. HTTPS asks an HTTP proxy for CONNECT, for one that refuses
// plain requests.
inline constexpr std::array<std::string_view, 4> kDetectionOrder = {"SOCKS5", "SOCKS4", "HTTP",
                                                                    "HTTPS"};

// A SOCKS5 greeting whose method count (10) is a line feed: a SOCKS5 server answers with its
// method choice, an HTTP proxy with an error to the line it read, where a plain greeting would
// leave it waiting for the rest of a request line until the check timed out. The methods are
// no authentication and nine private ones that servers pass over.
inline constexpr std::string_view kSniffGreeting{"\x05\x0a\x00\x80\x81\x82\x83\x84\x85\x86\x87\x88",
                                                 12};

// What the address answered to kSniffGreeting.
enum class FirstAnswer {
    Socks5,      // a reply whose first byte is SOCKS5's version
    Http,        // an HTTP status line
    Other,       // something else, or the connection closed: not SOCKS5, not an HTTP proxy
    Silent,      // nothing within the check timeout
    Unreachable, // the connect failed
};

// The first bytes of an answer to the greeting; nothing while they do not tell yet.
std::optional<FirstAnswer> ClassifyFirstAnswer(std::string_view bytes);

// A failure another type would meet the same way.
bool EndsDetection(const CheckVerdict& failed);

class TypeDetection final {
public:
    // What the first connection learnt; `failure` says why for Silent and Unreachable.
    void Sniffed(FirstAnswer answer, const CheckVerdict& failure = {});
    // The type to try next; nothing before Sniffed, once a type worked, or when the search is
    // over.
    std::optional<std::string_view> Next() const;
    // The outcome of trying Next().
    void Tried(const CheckVerdict& verdict);

    bool Decided() const { return decided_; }
    // The type that worked; only when Decided().
    std::string_view Type() const { return candidates_[at_]; }
    std::size_t Tries() const { return tries_; }
    // Why no type is kept: "no type worked", with the last try's type and reason.
    std::string FailureReason() const;

private:
    std::vector<std::string_view> candidates_;
    std::size_t at_ = 0;
    std::size_t tries_ = 0;
    bool decided_ = false;
    bool ended_ = false;
    std::string lastReason_;
};

inline constexpr std::string_view kNoTypeWorked = "no type worked";

} // namespace tessival
