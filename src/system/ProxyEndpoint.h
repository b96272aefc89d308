#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessival {

// A browser proxy split into the host and port the desktop settings store separately.
struct ProxyEndpoint {
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const ProxyEndpoint&) const = default;
};

// "host:port", split at the last colon: a host without blanks or control characters and a
// decimal port 1 to 65535 without leading zeros. Nothing when the text has another form.
std::optional<ProxyEndpoint> SplitProxyText(std::string_view text);

// The strict form a user types: "a.b.c.d:port" with four decimal parts 0 to 255 and no leading
// zeros (which other readers would take for octal), and a port 1 to 65535.
std::optional<ProxyEndpoint> ParseDottedProxyAddress(std::string_view text);

// "host:port"
std::string FormatProxyText(const ProxyEndpoint& endpoint);

} // namespace tessival
