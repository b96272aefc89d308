/*
 * Splits and checks "host:port" text: SplitProxyText takes any host made of printable non-blank
 * bytes, ParseDottedProxyAddress also requires an IPv4 dotted quad, and FormatProxyText joins the
 * parts again.
 */
#include "system/ProxyEndpoint.h"

namespace tessival {

namespace {

// Decimal digits only, no leading zero, value at most `max`.
std::optional<std::uint32_t> ParseDecimal(std::string_view text, std::uint32_t max)
{
    // At most five digits keeps the value under 100000, so the 32-bit sum cannot overflow; "0"
    // alone passes and "080" does not.
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

bool IsPlainHost(std::string_view host)
{
    if (host.empty())
        return false;
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, and so does a colon, since the split is made at the last colon.
        if (byte <= ' ' || byte == 0x7f)
            return false;
    }
    return true;
}

bool IsDottedQuad(std::string_view host)
{
    int parts = 0;
    while (true) {
        const auto dot = host.find('.');
        // An empty part, as in "1..2.3" or after a trailing dot, fails here, so exactly four
        // non-empty parts are needed.
        if (!ParseDecimal(host.substr(0, dot), 255))
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4;
}

} // namespace

std::optional<ProxyEndpoint> SplitProxyText(std::string_view text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto host = text.substr(0, colon);
    const auto port = ParseDecimal(text.substr(colon + 1), 65535);
    if (!IsPlainHost(host) || !port || *port == 0)
        return std::nullopt;
    return ProxyEndpoint{std::string(host), static_cast<std::uint16_t>(*port)};
}

std::optional<ProxyEndpoint> ParseDottedProxyAddress(std::string_view text)
{
    auto endpoint = SplitProxyText(text);
    if (!endpoint || !IsDottedQuad(endpoint->host))
        return std::nullopt;
    return endpoint;
}

std::string FormatProxyText(const ProxyEndpoint& endpoint)
{
    return endpoint.host + ":" + std::to_string(endpoint.port);
}

} // namespace tessival
