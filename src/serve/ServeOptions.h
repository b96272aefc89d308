#pragma once

// The desktop's serving options, kept in the database beside the settings file (as the trust
// options are), never in the settings file.

#include "core/OptionBinding.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessival {
class StoreDatabase;
}

namespace tessival::serve {

struct ServeOptions {
    std::string listen = "127.0.0.1:8877";
    std::string pick = "round-robin";
    std::uint32_t maxConnections = 1024;

    bool operator==(const ServeOptions&) const = default;
};

// The fields the options above are bound to; their rules are the option registry's, the
// address's own rule below.
std::span<const BoundOption<ServeOptions>> ServeOptionFields();
ServeOptions LoadServeOptions(StoreDatabase& store);
bool SaveServeOptions(StoreDatabase& store, const ServeOptions& options);

// The desktop has no front password, so it serves loopback only. Nothing when `listen` is a
// loopback "ADDRESS:PORT"; otherwise why not.
std::optional<std::string> CheckServeListen(std::string_view listen);

} // namespace tessival::serve
