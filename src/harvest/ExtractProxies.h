#pragma once

#include "core/ProxyServer.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <istream>
#include <string_view>

namespace tessival {

class CTessivalDoc;

// Receives each entry found; answers whether the list took it (false: a duplicate).
using ProxySink = std::function<bool(const ProxyServer&)>;

// Receives each candidate that looked like an address and port but was not taken, and why.
using SkipSink = std::function<void(std::string_view candidate, std::string_view why)>;

// Finds every a.b.c.d:port[@TYPE] in raw text and hands each to `add`, in the order of the
// text; returns how many were taken. Entries without a recognised marker get `defaultType`.
// A scheme before the address ("socks5://", "http://") gives the type; credentials written
// "user:password@a.b.c.d:port" (after a scheme too) or "a.b.c.d:port:user:password" are kept.
// Also found: "a.b.c.d port" (spaces or a tab between) and an address and a port in
// neighbouring table cells.
std::size_t ExtractProxies(std::string_view text, std::string_view defaultType,
                           const ProxySink& add, const SkipSink& skipped = {});

// Reads a stream in chunks of `chunkSize` bytes, each cut at its first zero byte, and extracts
// from their concatenation. Entries are found once, as the text holds them, wherever the chunk
// boundaries fall. Returns false when a read failed; what was found before stays added.
bool ExtractProxiesFromStream(std::istream& in, std::size_t chunkSize, const ProxySink& add,
                              const SkipSink& skipped = {});

inline constexpr std::size_t kImportChunkSize = 10000;

// The import command: every entry of any file, typed "HTTP" unless marked, added to the list;
// then the view is rebuilt. False when the file cannot be opened or read.
bool ImportProxiesFromFile(const std::filesystem::path& path, CTessivalDoc& doc,
                           const SkipSink& skipped = {});

} // namespace tessival
