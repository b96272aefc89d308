#pragma once

#include "core/ProxyServer.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <string_view>
#include <vector>

namespace tessival {

class CTessivalDoc;

// Receives each entry found; answers whether the list took it (false: a duplicate).
using ProxySink = std::function<bool(const ProxyServer&)>;

// The same, told whether the text gave the entry's type (a marker, a scheme or a type cell);
// without one the entry carries the default type.
using TypedProxySink = std::function<bool(const ProxyServer&, bool typed)>;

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
std::size_t ExtractProxies(std::string_view text, std::string_view defaultType,
                           const TypedProxySink& add, const SkipSink& skipped = {});

// Finds the entries of a text that arrives in pieces, each exactly once and as one pass over
// the whole text finds them (in the same order), wherever the pieces are cut; it keeps only
// the characters an entry cut between two pieces needs.
class ProxyTextStream final {
public:
    ProxyTextStream(std::string_view defaultType, ProxySink add, SkipSink skipped = {});
    ProxyTextStream(std::string_view defaultType, TypedProxySink add, SkipSink skipped = {});

    void Feed(std::string_view piece);
    // The text ends here: what is left at its very end is decided now.
    void Finish();
    std::size_t Added() const { return added_; }

    // An entry found, at the position of its address in the whole text.
    struct Pending {
        std::uint64_t position;
        ProxyServer entry;
        bool typed = false;
    };

private:
    void FeedPlain(std::string_view piece, bool ends);
    void LeavePlain(std::string_view text, std::size_t at);
    void FeedGeneral(std::string_view piece);
    void FinishGeneral();

    std::string defaultType_;
    TypedProxySink add_;
    SkipSink skipped_;
    std::string carry_;
    std::size_t position_ = 0;   // where the colon scan goes on, in positions of carry_
    bool seekDot_ = false;       // it ran off while looking for the dot before a colon
    std::size_t formsFrom_ = 0;  // where the written-out forms' scan goes on
    std::uint64_t carryAt_ = 0;  // where carry_ starts in the whole text
    std::vector<Pending> found_; // found, not handed on: the text before them is undecided
    std::size_t added_ = 0;
    // Every line so far was a plain line (see PlainLine.h): they went straight to `add_`, and
    // carry_ holds the last of them, its unfinished line from lineAt_ on.
    bool plain_ = true;
    std::size_t lineAt_ = 0;
    std::string plainText_; // carry_ and the piece, one buffer kept between pieces
    ProxyServer plainEntry_;
};

// Reads a stream in chunks of `chunkSize` bytes, each cut at its first zero byte, and extracts
// from their concatenation. Entries are found once, as the text holds them, wherever the chunk
// boundaries fall. Returns false when a read failed; what was found before stays added.
bool ExtractProxiesFromStream(std::istream& in, std::size_t chunkSize, const ProxySink& add,
                              const SkipSink& skipped = {});
bool ExtractProxiesFromStream(std::istream& in, std::size_t chunkSize, const TypedProxySink& add,
                              const SkipSink& skipped = {});

inline constexpr std::size_t kImportChunkSize = 10000;

// Told of each entry the text gave a type, and whether the list took it as new.
using TypedFoundSink = std::function<void(const ProxyServer&, bool taken)>;
// Told of each entry the list took that the text gave no type.
using UntypedSink = std::function<void(const ProxyServer&)>;

// The type an import gives an entry whose text names none.
inline constexpr std::string_view kImportBareType = "HTTP";

// The import command: every entry of any file, typed "HTTP" unless marked, added to the list;
// then the view is rebuilt. False when the file cannot be opened or read. `untyped`, when
// given, hears of the entries the list took that the file gave no type; `typedFound`, when
// given, of every typed one.
bool ImportProxiesFromFile(const std::filesystem::path& path, CTessivalDoc& doc,
                           const SkipSink& skipped = {}, const UntypedSink& untyped = {},
                           const TypedFoundSink& typedFound = {});

} // namespace tessival
