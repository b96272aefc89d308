/*
 * Authority and ParseAuthority convert between a Target and its "host:port" text. A bracketed host
 * must be an IPv6 address. Any other host may contain only letters, digits, dots, dashes and
 * underscores, and becomes Ipv4 if inet_pton accepts it, otherwise Name. The host and port are
 * written only on success, but a failed parse may already have changed the kind and the address
 * bytes.
 */
#include "serve/Target.h"

#include <arpa/inet.h>
#include <charconv>

namespace tessival::serve {

std::string Target::Authority() const
{
    const std::string shown = kind == Kind::Ipv6 ? "[" + host + "]" : host;
    return shown + ":" + std::to_string(port);
}

bool ParseAuthority(const std::string& text, std::uint16_t defaultPort, Target& target)
{
    if (text.empty())
        return false;
    std::string host;
    std::string portText;
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        // For example, "[::1]:8080" gives host "::1" and rest ":8080", while "[::1]" has an empty
        // rest and keeps the default port.
        host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            portText = rest.substr(1);
        }
        if (inet_pton(AF_INET6, host.c_str(), target.ipv6) != 1)
            return false;
        target.kind = Target::Kind::Ipv6;
    } else {
        // With no colon, rfind gives npos, so the whole text is the host and the default port
        // applies.
        const std::size_t colon = text.rfind(':');
        host = text.substr(0, colon);
        if (colon != std::string::npos)
            portText = text.substr(colon + 1);
        if (host.empty() || host.size() > 255)
            return false;
        // A bare IPv6 address such as "::1" fails here, because ':' is not an allowed host
        // character.
        for (const char c : host) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
            if (!ok)
                return false;
        }
        in_addr address{};
        if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
            target.kind = Target::Kind::Ipv4;
            // Stored in host order; AppendIpv4 writes it out most significant byte first.
            target.ipv4 = ntohl(address.s_addr);
        } else {
            target.kind = Target::Kind::Name;
        }
    }
    unsigned port = defaultPort;
    // A trailing colon with no digits, as in "host:", fails because from_chars rejects an empty
    // range.
    if (!portText.empty() || text.back() == ':') {
        const auto [end, error] =
            std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (error != std::errc() || end != portText.data() + portText.size())
            return false;
    }
    // Port 0 is rejected even when it comes from `defaultPort`.
    if (port == 0 || port > 65535)
        return false;
    target.host = host;
    target.port = static_cast<std::uint16_t>(port);
    return true;
}

} // namespace tessival::serve
