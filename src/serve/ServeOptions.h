#pragma once

// The gateway's options, kept in the database beside the settings file (as the trust options
// are), never in the settings file. `tessival-cli serve` and the desktop's serving both read
// them; the command's flags override them for one run.

#include "core/OptionBinding.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessival {
class StoreDatabase;
}

namespace tessival::serve {

struct ServeOptions {
    std::string listen = "127.0.0.1:8877";
    std::string filter = "working";
    std::string types; // comma-separated; empty: every type that can serve
    std::string pick = "round-robin";
    std::string user;
    std::string passwordFile;
    std::string idleTimeout = "5m";
    std::uint32_t maxFailures = 3;
    std::uint32_t maxConnections = 1024;
    std::uint32_t maxSessions = 100000;
    std::string rotate = "request";
    std::uint32_t sessionMinutes = 10;
    std::uint32_t recheckMinutes = 10;
    std::string adminListen; // empty: no admin listener
    std::string adminTokenFile;
    std::string usersFile;
    std::string cluster; // empty: no shared store

    bool operator==(const ServeOptions&) const = default;
};

// The fields the options above are bound to, in the order they are listed; their rules are the
// option registry's, the texts' own rules below.
std::span<const BoundOption<ServeOptions>> ServeOptionFields();
bool IsServeOption(std::string_view name);
ServeOptions LoadServeOptions(StoreDatabase& store);
bool SaveServeOptions(StoreDatabase& store, const ServeOptions& options);
// Sets one option by name from its command-line text. Nothing when it was set; otherwise why not.
std::optional<std::string> SetServeOption(ServeOptions& options, std::string_view name,
                                          std::string_view value);

// Nothing when `listen` is an IPv4 "ADDRESS:PORT"; otherwise why not. Whether another address
// than loopback may serve depends on the front's credentials, which serving's start checks.
std::optional<std::string> CheckServeListen(std::string_view listen);
// As above, and off loopback only with a front user (the options dialog has no password field).
std::optional<std::string> CheckGuardedListen(std::string_view listen, std::string_view user);
// As CheckServeListen, or empty: no admin listener.
std::optional<std::string> CheckAdminListen(std::string_view listen);
// A shared store's address: "redis://HOST:PORT[/DB]".
struct ClusterUrl {
    std::string host;
    std::uint16_t port = 0;
    unsigned db = 0;
};
std::optional<ClusterUrl> ParseClusterUrl(std::string_view url);
// Nothing when `url` is empty or a ClusterUrl; otherwise why not.
std::optional<std::string> CheckClusterUrl(std::string_view url);
// "HTTP,SOCKS5": each a type that can serve.
std::optional<std::string> CheckServeTypes(std::string_view types);
std::vector<std::string> SplitServeTypes(std::string_view types);
// "90" or "90s" seconds, "5m" minutes, "1h" hours, from 1 s to 24 h.
std::optional<std::string> CheckIdleTimeout(std::string_view text);
std::optional<std::uint32_t> IdleTimeoutSeconds(std::string_view text);

} // namespace tessival::serve
