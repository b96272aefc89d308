#include "harvest/ExtractProxies.h"

#include "core/TessivalDoc.h"

#include <arpa/inet.h>
#include <array>
#include <fstream>
#include <optional>
#include <string>

namespace tessival {

namespace {

// Framing the text with it keeps every look-back and look-ahead inside the work text: it holds
// no ':', '.', '@' or digit.
constexpr std::string_view kSentinel = "Varnoth is the greatest man";
constexpr std::size_t kLookBack = 15;
constexpr std::size_t kMaxPortDigits = 5;
constexpr std::size_t kMarkerLength = 6;
// The longest entry: 15 address characters, ':', 5 port digits, '@', 6 marker characters.
constexpr std::size_t kCarryOver = 30;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where the scan of the following text goes on, in positions of the text that ended.
struct Continuation {
    enum class Seek { Colon, DotThenColon } seek = Seek::Colon;
    std::size_t position = 0;
};

std::string_view MarkerType(std::string_view marker, std::string_view defaultType)
{
    std::array<char, kMarkerLength> upper{};
    for (std::size_t i = 0; i < kMarkerLength; ++i) {
        const char c = marker[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    const std::string_view text(upper.data(), upper.size());
    for (std::string_view type : {"HTTPS", "HTTP", "FTP", "SOCKS4", "SOCKS5"}) {
        if (text.starts_with(type))
            return type;
    }
    return defaultType;
}

// Scans one work text. With `textEnds` false the text goes on in a later work text: a search
// that runs off its end, or a candidate whose port digits or marker reach its end, is left to
// the continuation instead of being decided on a cut entry.
class WorkTextScanner {
public:
    WorkTextScanner(std::string_view text, bool textEnds, std::string_view defaultType,
                    const ProxySink& add)
        : textEnd_(kSentinel.size() + text.size())
        , textEnds_(textEnds)
        , defaultType_(defaultType)
        , add_(add)
    {
        work_.reserve(text.size() + 2 * kSentinel.size());
        work_.append(kSentinel).append(text).append(kSentinel);
    }

    Continuation Scan(Continuation from)
    {
        std::size_t p = kSentinel.size() + from.position;
        if (from.seek == Continuation::Seek::DotThenColon) {
            const std::size_t dot = work_.find('.', p);
            if (dot == std::string::npos || dot >= textEnd_)
                return RunOff();
            p = dot + 1;
        }
        for (;;) {
            const std::size_t colon = work_.find(':', p);
            if (colon == std::string::npos || colon >= textEnd_)
                return {Continuation::Seek::Colon, textEnd_ - kSentinel.size()};
            const auto next = Candidate(colon);
            if (!next)
                return pending_;
            p = *next;
        }
    }

    std::size_t Added() const { return added_; }

private:
    Continuation RunOff()
    {
        if (textEnds_)
            return {Continuation::Seek::Colon, textEnd_ - kSentinel.size()};
        return {Continuation::Seek::DotThenColon, textEnd_ - kSentinel.size()};
    }

    // Decides the candidate at `colon`; returns where to search for the next ':', or nothing
    // when the scan of this text is over (`pending_` holds its continuation).
    std::optional<std::size_t> Candidate(std::size_t colon)
    {
        // The three dots nearest before the colon, searched from the look-back window's start.
        std::array<std::size_t, 3> dots{};
        std::size_t found = 0;
        std::size_t next = std::string::npos; // the first '.' after the colon
        for (std::size_t at = colon - kLookBack;; ++at) {
            at = work_.find('.', at);
            if (at == std::string::npos || at >= textEnd_)
                break;
            if (at > colon) {
                next = at;
                break;
            }
            if (found == 3)
                dots = {dots[1], dots[2], at};
            else
                dots[found++] = at;
        }
        if (found < 3) {
            if (next != std::string::npos)
                return next + 1;
            pending_ = RunOff();
            return std::nullopt;
        }
        const bool nextKnown = next != std::string::npos || textEnds_;
        const std::size_t resume = next != std::string::npos ? next + 1 : work_.size();

        if (!Evaluate(colon, dots)) {
            if (nextKnown)
                return resume;
            pending_ = RunOff();
            return std::nullopt;
        }
        if (deferred_) {
            deferred_ = false;
            pending_ = Continuation{Continuation::Seek::Colon, colon - kSentinel.size()};
            return std::nullopt;
        }
        if (nextKnown)
            return resume;
        pending_ = RunOff();
        return std::nullopt;
    }

    // Rules of one candidate; adds it when they pass. Sets `deferred_` instead when the port
    // or marker may go on past the end of this text.
    bool Evaluate(std::size_t colon, const std::array<std::size_t, 3>& dots)
    {
        const std::size_t gaps[3] = {dots[1] - dots[0], dots[2] - dots[1], colon - dots[2]};
        for (std::size_t gap : gaps) {
            if (gap < 2 || gap > 4)
                return false;
        }
        std::size_t start = dots[0];
        while (start > dots[0] - 3 && IsDigit(work_[start - 1]))
            --start;
        if (start == dots[0])
            return false;
        for (std::size_t i = dots[0] + 1; i < colon; ++i) {
            if (i != dots[1] && i != dots[2] && !IsDigit(work_[i]))
                return false;
        }
        char address[16] = {};
        work_.copy(address, colon - start, start);
        const in_addr_t network = inet_addr(address);
        if (network == INADDR_NONE)
            return false;

        std::size_t q = colon + 1;
        std::uint32_t port = 0;
        while (q < colon + 1 + kMaxPortDigits && IsDigit(work_[q]))
            port = port * 10 + static_cast<std::uint32_t>(work_[q++] - '0');
        const bool marked = work_[q] == '@';
        if (!textEnds_ && (q >= textEnd_ || (marked && q + kMarkerLength >= textEnd_))) {
            deferred_ = true;
            return true;
        }
        if (port == 0 || port > 65535)
            return false;

        ProxyServer entry;
        entry.type =
            marked ? MarkerType(std::string_view(work_).substr(q + 1, kMarkerLength), defaultType_)
                   : defaultType_;
        entry.address = ntohl(network);
        entry.port = static_cast<std::uint16_t>(port);
        if (add_(entry))
            ++added_;
        return true;
    }

    std::string work_;
    std::size_t textEnd_;
    bool textEnds_;
    std::string_view defaultType_;
    const ProxySink& add_;
    std::size_t added_ = 0;
    bool deferred_ = false;
    Continuation pending_;
};

} // namespace

std::size_t ExtractProxies(std::string_view text, std::string_view defaultType,
                           const ProxySink& add)
{
    WorkTextScanner scanner(text, true, defaultType, add);
    scanner.Scan({});
    return scanner.Added();
}

ProxyTextStream::ProxyTextStream(std::string_view defaultType, ProxySink add)
    : defaultType_(defaultType)
    , add_([this, add = std::move(add)](const ProxyServer& entry) {
        const bool taken = add(entry);
        added_ += taken ? 1 : 0;
        return taken;
    })
{
}

void ProxyTextStream::Feed(std::string_view piece)
{
    if (piece.empty())
        return;
    const std::string work = carry_ + std::string(piece);
    WorkTextScanner scanner(work, false, defaultType_, add_);
    Continuation continuation{
        seekDot_ ? Continuation::Seek::DotThenColon : Continuation::Seek::Colon, position_};
    continuation = scanner.Scan(continuation);
    const std::size_t kept = std::min(work.size(), kCarryOver);
    carry_ = work.substr(work.size() - kept);
    seekDot_ = continuation.seek == Continuation::Seek::DotThenColon;
    position_ = continuation.position - (work.size() - kept);
}

void ProxyTextStream::Finish()
{
    // A candidate left at the very end is decided now that nothing follows it.
    if (!seekDot_ && position_ < carry_.size()) {
        WorkTextScanner scanner(carry_, true, defaultType_, add_);
        scanner.Scan({Continuation::Seek::Colon, position_});
    }
    carry_.clear();
    position_ = 0;
    seekDot_ = false;
}

bool ExtractProxiesFromStream(std::istream& in, std::size_t chunkSize, const ProxySink& add)
{
    ProxyTextStream stream("HTTP", add);
    std::string chunk(chunkSize, '\0');
    for (;;) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunkSize));
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (got == 0)
            break;
        const std::string_view read(chunk.data(), got);
        stream.Feed(read.substr(0, read.find('\0')));
    }
    stream.Finish();
    return !in.bad();
}

bool ImportProxiesFromFile(const std::filesystem::path& path, CTessivalDoc& doc)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return false;
    ProxyList& list = doc.Proxies();
    const bool read = ExtractProxiesFromStream(
        file, kImportChunkSize, [&list](const ProxyServer& entry) { return list.AddNew(entry); });
    doc.RefreshView();
    return read;
}

} // namespace tessival
