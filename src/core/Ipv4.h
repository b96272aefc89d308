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
// The same reading for exactly four parts of one to three digits each (a part with a leading 0
// is octal), without inet_addr's copy and conversions: for extracting a million addresses.
std::optional<std::uint32_t> ParseDottedQuad(std::string_view text);

} // namespace tessival
