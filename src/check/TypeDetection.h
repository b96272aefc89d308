#pragma once

// Finding the type of an entry that came without one: the types are tried in turn until one
// works end to end. An address that refuses, cannot be reached or stays silent would do the
// same for every type, so its first such failure ends the search.

#include "check/CheckVerdict.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessival {

// The order the types are tried in. HTTPS asks an HTTP proxy for CONNECT, for one that refuses
// plain requests.
inline constexpr std::array<std::string_view, 4> kDetectionOrder = {"SOCKS5", "SOCKS4", "HTTP",
                                                                    "HTTPS"};

// A failure another type would meet the same way.
bool EndsDetection(const CheckVerdict& failed);

class TypeDetection final {
public:
    // The type to try next; nothing once a type worked or the search is over.
    std::optional<std::string_view> Next() const;
    // The outcome of trying Next().
    void Tried(const CheckVerdict& verdict);

    bool Decided() const { return decided_; }
    // The type that worked; only when Decided().
    std::string_view Type() const { return kDetectionOrder[at_]; }
    std::size_t Tries() const { return tries_; }
    // Why no type is kept: "no type worked", with the last try's type and reason.
    std::string FailureReason() const;

private:
    std::size_t at_ = 0;
    std::size_t tries_ = 0;
    bool decided_ = false;
    bool ended_ = false;
    std::string lastReason_;
};

inline constexpr std::string_view kNoTypeWorked = "no type worked";

} // namespace tessival
