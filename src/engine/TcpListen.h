#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessival {

struct TcpListener {
    int fd = -1;            // non-blocking, close-on-exec
    std::string address;    // as given
    std::uint16_t port = 0; // as bound (a given 0 picks a free one)
};

// Listens on "ADDRESS:PORT" (an IPv4 address; with `localhostAndIpv6` also "localhost" and
// "[IPv6]"). Nothing (fd -1) with `error` set when the text is not such an address or the bind
// fails.
TcpListener ListenTcp(std::string_view addressPort, int backlog, std::string& error,
                      bool localhostAndIpv6 = false);

// Nothing when `addressPort` is an IPv4 "ADDRESS:PORT"; otherwise why not.
std::optional<std::string> CheckAddressPort(std::string_view addressPort);

// Nothing when `addressPort` is one ListenTcp takes (IPv4, "localhost" or "[IPv6]" with a
// port); otherwise why not.
std::optional<std::string> CheckListenAddressPort(std::string_view addressPort);

// Whether "ADDRESS:PORT" names an address of this host's loopback (127.0.0.0/8, localhost,
// [::1]).
bool IsLoopbackAddressPort(std::string_view addressPort);

} // namespace tessival
