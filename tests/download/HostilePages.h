#pragma once

#include "support/LoopbackPeer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tessival::test {

// Answers every request with a page of distinct "a.b.c.d:port" lines, counting up from
// `firstAddress` (host order), that never ends until the client goes away; `sent`, when given,
// counts its bytes.
LoopbackPeer::Script EndlessEntryPage(std::uint32_t firstAddress, std::uint16_t port,
                                      std::shared_ptr<std::atomic<std::uint64_t>> sent = {});

// A body `line` repeated to `decodedBytes`, compressed for the Content-Encoding "gzip" or
// "deflate" (zlib's format, as HTTP means it).
std::string CompressedRepeat(const std::string& encoding, const std::string& line,
                             std::uint64_t decodedBytes);

// Answers every request with `body` sent under that Content-Encoding, its length given.
LoopbackPeer::Script EncodedPage(std::string encoding, std::string body);

} // namespace tessival::test
