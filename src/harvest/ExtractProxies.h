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

// Finds every a.b.c.d:port[@TYPE] in raw text and hands each to `add`; returns how many were
// taken. Entries without a recognised marker get `defaultType`.
std::size_t ExtractProxies(std::string_view text, std::string_view defaultType,
                           const ProxySink& add);

// Finds the entries of a text that arrives in pieces, each exactly once and as one pass over
// the whole text finds them, wherever the pieces are cut; it keeps only the few characters an
// entry cut between two pieces needs.
class ProxyTextStream final {
public:
    ProxyTextStream(std::string_view defaultType, ProxySink add);

    void Feed(std::string_view piece);
    // The text ends here: a candidate at its very end is decided now.
    void Finish();
    std::size_t Added() const { return added_; }

private:
    std::string defaultType_;
    ProxySink add_;
    std::string carry_;
    std::size_t position_ = 0; // where the scan goes on, in positions of carry_
    bool seekDot_ = false;     // the scan ran off while looking for the dot before a colon
    std::size_t added_ = 0;
};

// Reads a stream in chunks of `chunkSize` bytes, each cut at its first zero byte, and extracts
// from their concatenation. Entries are found once, as the text holds them, wherever the chunk
// boundaries fall. Returns false when a read failed; what was found before stays added.
bool ExtractProxiesFromStream(std::istream& in, std::size_t chunkSize, const ProxySink& add);

inline constexpr std::size_t kImportChunkSize = 10000;

// The import command: every entry of any file, typed "HTTP" unless marked, added to the list;
// then the view is rebuilt. False when the file cannot be opened or read.
bool ImportProxiesFromFile(const std::filesystem::path& path, CTessivalDoc& doc);

} // namespace tessival
