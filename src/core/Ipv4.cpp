/*
 * Converts between host-order 32-bit IPv4 addresses and dotted text. ParseIpv4 defers to
 * inet_addr, while ParseDottedQuad reads four decimal-or-octal parts itself.
 */
#include "core/Ipv4.h"

#include <arpa/inet.h>
#include <cstdio>

namespace tessival {

std::string FormatIpv4(std::uint32_t hostOrder)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", hostOrder >> 24, (hostOrder >> 16) & 0xFFu,
                  (hostOrder >> 8) & 0xFFu, hostOrder & 0xFFu);
    return text;
}

std::optional<std::uint32_t> ParseIpv4(std::string_view text)
{
    // inet_addr needs a null-terminated string, so the view is copied.
    const std::string terminated(text);
    const in_addr_t network = inet_addr(terminated.c_str());
    if (network == INADDR_NONE)
        return std::nullopt;
    return ntohl(network);
}

std::optional<std::uint32_t> ParseDottedQuad(std::string_view text)
{
    std::uint32_t address = 0;
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return std::nullopt;
            ++at;
        }
        const std::size_t first = at;
        while (at < text.size() && at - first < 3 && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == first)
            return std::nullopt;
        const bool octal = text[first] == '0' && at - first > 1;
        std::uint32_t value = 0;
        for (std::size_t i = first; i < at; ++i) {
            const auto digit = static_cast<std::uint32_t>(text[i] - '0');
            if (octal && digit > 7)
                return std::nullopt;
            value = value * (octal ? 8 : 10) + digit;
        }
        if (value > 255)
            return std::nullopt;
        address = address << 8 | value;
    }
    // Trailing text is refused; all-ones is refused as inet_addr refuses it.
    if (at != text.size() || address == 0xFFFFFFFFu)
        return std::nullopt;
    return address;
}

} // namespace tessival
