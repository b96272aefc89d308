#pragma once

#include <cstdint>

namespace tessival {

// One plain TCP connect to address:port (host order), ended after `timeoutMs` at the latest;
// the socket is closed again before returning. True when the peer accepted.
bool TryTcpConnect(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs);

} // namespace tessival
