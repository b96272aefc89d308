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
    const std::string terminated(text);
    const in_addr_t network = inet_addr(terminated.c_str());
    if (network == INADDR_NONE)
        return std::nullopt;
    return ntohl(network);
}

} // namespace tessival
