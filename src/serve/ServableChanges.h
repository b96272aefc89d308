#pragma once

// The servable entries of a list that are new or changed since the last look: what serving
// offers its pool while it runs, wherever the list comes from.

#include "core/ProxyServer.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace tessival::serve {

class ServableChanges final {
public:
    // `types` as serve's types (none: all); `serving`: what serving started from.
    ServableChanges(std::vector<std::string> types, const std::vector<ProxyServer>& serving);

    // The working entries of `list` of a type that serves, new or changed since the last look.
    std::vector<ProxyServer> Fresh(const std::vector<ProxyServer>& list);

private:
    std::vector<std::string> types_;
    std::unordered_map<std::string, std::string> known_; // entry key -> its last state
};

} // namespace tessival::serve
