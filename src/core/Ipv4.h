#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessival {

// Dotted form, most significant byte first.
std::string FormatIpv4(std::uint32_t hostOrder);

// inet_addr's reading (octal and hex parts, short forms), in host order; nothing where inet_addr
// answers INADDR_NONE, which includes 255.255.255.255.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);

} // namespace tessival
