#pragma once

// Highest-random-weight choice of a session's upstream: every instance that holds the same
// list ranks the upstreams of a session the same way, with no state shared between them. An
// upstream that leaves moves only the sessions that ranked it first, each to its next one.

#include "core/ProxyServer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tessival::serve {

// The weight of `upstream` for `session`: a hash of both that is the same in every process
// (by the upstream's type, address and port, not its place in a list).
std::uint64_t RendezvousWeight(std::string_view session, const ProxyServer& upstream);

// Of the upstreams 0..count-1 that `usable` allows, the one of the highest weight for
// `session`; nothing when none is usable.
std::optional<std::size_t>
RendezvousPick(std::string_view session, std::size_t count,
               const std::function<const ProxyServer&(std::size_t)>& entry,
               const std::function<bool(std::size_t)>& usable);

} // namespace tessival::serve
