#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessival {

// The texts every type chooser offers, in chooser order. The list itself accepts any type text.
inline constexpr std::array<std::string_view, 5> kProxyTypes = {"HTTP", "HTTPS", "FTP", "SOCKS4",
                                                                "SOCKS5"};

// Result of the last check. Any 32-bit value can arrive from a list file, so the enum is open.
enum class ProxyStatus : std::uint32_t {
    Working = 1,
    NothingFound = 2, // never stored: marker of the fastest-HTTP search
    NeedPassword = 3,
    NotMatched = 4,
    NotChecked = 5,
    NotConnected = 6,
};

enum class ProxyFilter : std::uint32_t { All = 0, Working = 1, NotWorking = 2 };

struct ProxyServer {
    std::int32_t ticked = 0;
    std::string type;
    std::uint32_t address = 0; // host byte order
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    double time = 0.0; // seconds of the last successful check
    ProxyStatus status = ProxyStatus::NotChecked;
    std::string remark;
};

// The key: address, port, type, user and password, compared exactly.
bool SameKey(const ProxyServer& a, const ProxyServer& b);

bool MatchesFilter(const ProxyServer& entry, ProxyFilter filter);
bool MatchesFilter(ProxyStatus status, ProxyFilter filter);

// "Not Checked", "Not Matched", ... or the time "%.1f" for a working entry.
std::string StatusText(const ProxyServer& entry);

// "a.b.c.d:port"
std::string AddressPortText(const ProxyServer& entry);
// "a.b.c.d:port@TYPE"
std::string AddressPortTypeText(const ProxyServer& entry);

} // namespace tessival
