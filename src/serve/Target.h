#pragma once

#include <cstdint>
#include <string>

namespace tessival::serve {

// Where a client wants to go, as it named it: a host name is never resolved here, the upstream
// proxy resolves it.
struct Target {
    enum class Kind { Ipv4, Name, Ipv6 };
    Kind kind = Kind::Name;
    std::string host;         // dotted IPv4, a name, or an IPv6 address without brackets
    std::uint32_t ipv4 = 0;   // host order, for Kind::Ipv4
    unsigned char ipv6[16]{}; // for Kind::Ipv6
    std::uint16_t port = 0;

    // "host:port", with brackets around an IPv6 address.
    std::string Authority() const;
};

// Reads "host:port" (an IPv6 host in brackets); false when it is not one.
bool ParseAuthority(const std::string& text, std::uint16_t defaultPort, Target& target);

} // namespace tessival::serve
