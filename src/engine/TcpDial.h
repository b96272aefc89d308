#pragma once

#include <cstdint>

namespace tessival {

// Non-blocking TCP connects driven by an event loop.

// Opens a non-blocking, close-on-exec IPv4 stream socket; -1 with errno when the system will
// not give one.
int OpenTcpSocket();

// Starts the connect of `fd` to address:port (host order). Returns 0 when it is already
// connected, EINPROGRESS when the loop must wait for writability, or the error that ended it.
int StartConnect(int fd, std::uint32_t address, std::uint16_t port);

// Once the loop reported `fd` writable or in error: 0 when connected, EINPROGRESS when the
// report was spurious and the connect still runs, or the error that ended it.
int FinishConnect(int fd);

// Dissolves the failed association of a refused socket (a connect to AF_UNSPEC) so that the
// socket can start a connect anew; false when it cannot be used again.
bool ResetRefused(int fd);

// Closes a connected socket with a reset instead of the orderly close, so no TIME_WAIT is left.
void CloseWithReset(int fd);

} // namespace tessival
