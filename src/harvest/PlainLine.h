#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessival {

struct PlainAddress {
    std::uint32_t address = 0; // host byte order
    std::uint16_t port = 0;
};

// The longest plain line, its carriage return included: "255.255.255.255:65535\r".
inline constexpr std::size_t kLongestPlainLine = 22;

// A line (without its line feed) that holds nothing but "a.b.c.d:port", written the usual way:
// four decimal parts without leading zeros, each at most 255, and a port from 1 to 65535
// without leading zeros, then at most a carriage return. Such a line means the same wherever
// it stands, so a file of them needs none of the general scan's look-around. Anything else
// (an octal part, a skipped candidate, any other byte) is nothing here and left to that scan.
std::optional<PlainAddress> ReadPlainLine(std::string_view line);

// How many of the lines of `text` that end in it are plain lines.
std::size_t CountPlainLines(std::string_view text);

} // namespace tessival
