/*
 * Test helpers that build entries from text and turn entries and lists back into text, so expected
 * and actual lists compare as strings. Each list helper reads through GetAt from index 0 until it
 * returns false, reusing one entry.
 */
#include "support/ProxyText.h"

#include "core/Ipv4.h"
#include "core/ProxyList.h"

#include <cstdio>
#include <stdexcept>

namespace tessival::test {

// Throws invalid_argument when ParseIpv4 rejects the dotted text. Fields not passed keep a new
// entry's values.
ProxyServer MakeProxy(std::string_view type, std::string_view dotted, std::uint16_t port,
                      std::string_view user, std::string_view password, std::string_view remark)
{
    const auto address = ParseIpv4(dotted);
    if (!address)
        throw std::invalid_argument("not an address: " + std::string(dotted));
    ProxyServer entry;
    entry.type = type;
    entry.address = *address;
    entry.port = port;
    entry.user = user;
    entry.password = password;
    entry.remark = remark;
    return entry;
}

// %.17g prints enough digits for a double to round-trip, so times that differ only in their last
// bit still print differently. The status is printed as its number. Brackets keep empty fields or
// fields with spaces visible.
std::string Describe(const ProxyServer& entry)
{
    char time[40];
    std::snprintf(time, sizeof time, "%.17g", entry.time);
    return std::to_string(entry.ticked) + " [" + entry.type + "] " + FormatIpv4(entry.address) +
           ":" + std::to_string(entry.port) + " [" + entry.user + "] [" + entry.password + "] " +
           time + " " + std::to_string(static_cast<std::uint32_t>(entry.status)) + " [" +
           entry.remark + "]";
}

// Stops at the first index GetAt refuses, so an empty list gives an empty vector.
std::vector<std::string> Describe(const ProxyList& list)
{
    std::vector<std::string> lines;
    ProxyServer entry;
    for (std::size_t i = 0; list.GetAt(i, entry); ++i)
        lines.push_back(Describe(entry));
    return lines;
}

std::vector<std::string> KeyTexts(const ProxyList& list)
{
    std::vector<std::string> lines;
    ProxyServer entry;
    for (std::size_t i = 0; list.GetAt(i, entry); ++i)
        lines.push_back(entry.type + " " + FormatIpv4(entry.address) + " " +
                        std::to_string(entry.port));
    return lines;
}

// The set drops order and any repeated lines.
std::set<std::string> EntrySet(const ProxyList& list)
{
    std::set<std::string> entries;
    ProxyServer entry;
    for (std::size_t i = 0; list.GetAt(i, entry); ++i)
        entries.insert(entry.type + " " + AddressPortText(entry));
    return entries;
}

} // namespace tessival::test
