/*
 * Generates benchmark input. GeneratedEntry derives a whole entry from its index alone, and
 * WriteImportText lays those entries out as HTML table rows among decoy colons and dots. Callers
 * can therefore rebuild any entry at a given index without keeping the list.
 */
#include "ImportText.h"

#include "core/Ipv4.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tessival::bench {

namespace {

constexpr std::array<const char*, 6> kCountries = {"Germany", "Brazil", "Japan",
                                                   "Canada",  "Kenya",  "Chile"};

} // namespace

ProxyServer GeneratedEntry(std::size_t index)
{
    ProxyServer entry;
    // An odd multiplier permutes the 32-bit values, so the addresses are distinct and unsorted.
    entry.address = static_cast<std::uint32_t>((index + 1) * 2654435761u);
    // The all-ones address is refused with range_error, which ends the benchmark.
    if (entry.address == 0xFFFFFFFFu)
        throw std::range_error("index maps to 255.255.255.255, which no extractor accepts");
    // The modulo keeps ports between 1 and 65535, never 0. Index 0 gives port 1.
    entry.port = static_cast<std::uint16_t>(1 + (index * 7919) % 65535);
    // The test for every fifth index comes first, so index 35 is SOCKS5 and index 14 is HTTPS.
    entry.type = index % 5 == 0 ? "SOCKS5" : index % 7 == 0 ? "HTTPS" : "HTTP";
    return entry;
}

std::size_t WriteImportText(const std::filesystem::path& path, std::size_t count)
{
    std::string text = "<html><head><title>Free proxy list, updated 12:30</title></head>\n"
                       "<body><p>Version 2.4.1, mirror at ftp://mirror:21/list</p><table>\n";
    char line[256];
    for (std::size_t i = 0; i < count; ++i) {
        const ProxyServer entry = GeneratedEntry(i);
        // Only non-HTTP entries carry an @TYPE marker after the port.
        const std::string marker = entry.type == "HTTP" ? "" : "@" + entry.type;
        std::snprintf(line, sizeof line,
                      "<tr><td>%s:%u%s</td><td>%s</td><td>%zu:%02zu ago, %zu.%zu s</td></tr>\n",
                      FormatIpv4(entry.address).c_str(), entry.port, marker.c_str(),
                      kCountries[i % kCountries.size()], i % 24, i % 60, i % 9, i % 100);
        text += line;
    }
    text += "</table></body></html>\n";
    // The page is built whole in memory and written once. A failed open shows up as the flush
    // failing.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
    return text.size();
}

} // namespace tessival::bench
