#include "harvest/ExtractProxies.h"

#include "core/Ipv4.h"
#include "core/TessivalDoc.h"
#include "core/TextFormat.h"
#include "harvest/PlainLine.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tessival {

namespace {

// Framing the text with it keeps every look-back and look-ahead inside the work text: it holds
// no ':', '.', '@' or digit.
constexpr std::string_view kSentinel = "Varnoth is the greatest man";
constexpr std::size_t kLookBack = 15;
constexpr std::size_t kMaxPortDigits = 5;
constexpr std::size_t kMarkerLength = 6;
// Text kept from one chunk for the next: the look-back of a scheme and credentials written
// before an address, and the written-out forms still undecided at a chunk's end.
constexpr std::size_t kCarryOver = 1024;
// Credentials longer than this are not taken for credentials.
constexpr std::size_t kMaxCredentials = 512;
// The longest "a.b.c.d port" or table-cell form: 15 address characters, at most
// kMaxSeparator characters of spaces and tags, 5 port digits and the character after them.
constexpr std::size_t kMaxSeparator = 200;
// How far before an address and after its port the table row around it is looked for; the
// longest tag that ends a row ("</table") is read in full past that.
constexpr std::size_t kRowReach = 320;
constexpr std::size_t kLongestRowTag = 8;
// A written-out form found this far before a text's end has all of its row in the text.
constexpr std::size_t kFormsMargin =
    15 + kMaxSeparator + kMaxPortDigits + 1 + kRowReach + kLongestRowTag + 16;
static_assert(kFormsMargin + kRowReach < kCarryOver, "the carry holds a form's whole row");

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where the scan of the following text goes on, in positions of the text that ended.
struct Continuation {
    enum class Seek { Colon, DotThenColon } seek = Seek::Colon;
    std::size_t position = 0;
};

// The type a marker names; nothing for one it does not.
std::optional<std::string_view> KnownMarkerType(std::string_view marker)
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
    return std::nullopt;
}

// The type a table cell names when that is all it says: "SOCKS5", "https", or several types
// ("SOCKS4/5", "HTTP, HTTPS") of which the first is read as a marker would be.
std::optional<std::string_view> CellType(std::string_view cell)
{
    // Cells are mostly longer than any type: a look at the first seven bytes ends them.
    constexpr std::size_t kLongestType = 6; // "SOCKS4"
    std::size_t cut = 0;
    while (cut < cell.size() && cut <= kLongestType && cell[cut] != '/' && cell[cut] != ',')
        ++cut;
    if (cut > kLongestType)
        return std::nullopt;
    std::string upper(cell.substr(0, cut));
    for (char& c : upper)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    for (std::string_view type : {"HTTPS", "HTTP", "FTP", "SOCKS4", "SOCKS5"}) {
        if (upper == type)
            return type;
    }
    return std::nullopt;
}

bool IsSpaceByte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The type a URL scheme names; empty for any other scheme.
std::string_view SchemeType(std::string_view scheme)
{
    std::string lowered(scheme);
    for (char& c : lowered)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (lowered == "http")
        return "HTTP";
    if (lowered == "https")
        return "HTTPS";
    if (lowered == "socks4" || lowered == "socks4a")
        return "SOCKS4";
    if (lowered == "socks5" || lowered == "socks5h")
        return "SOCKS5";
    return {};
}

bool IsAlnum(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What may stand in a user name or password written beside an address.
bool IsCredentialChar(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F)
        return false;
    constexpr std::string_view kDelimiters = "/@\"'<>()[]{},;|`";
    return kDelimiters.find(c) == std::string_view::npos;
}

// %XX escapes of a URL's user name or password.
std::string PercentDecoded(std::string_view text)
{
    const auto hex = HexDigitValue;
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// "user:password" split at its first ':'; nothing unless both parts are there.
bool SplitCredentials(std::string_view token, ProxyServer& entry, bool decode)
{
    const auto colon = token.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == token.size())
        return false;
    const std::string_view user = token.substr(0, colon);
    const std::string_view password = token.substr(colon + 1);
    entry.user = decode ? PercentDecoded(user) : std::string(user);
    entry.password = decode ? PercentDecoded(password) : std::string(password);
    return true;
}

using Found = ProxyTextStream::Pending;

// Scans one work text. With `textEnds` false the text goes on in a later work text: a search
// that runs off its end, or a candidate whose port digits or marker reach its end, is left to
// the continuation instead of being decided on a cut entry.
class WorkTextScanner {
public:
    // `offset`: where the text starts in the whole input, to place what is found.
    // The text is `text` followed by `more`, taken in one copy.
    WorkTextScanner(std::string_view text, bool textEnds, std::string_view defaultType,
                    std::uint64_t offset, const SkipSink& skipped, std::string_view more = {})
        : textEnd_(kSentinel.size() + text.size() + more.size())
        , textEnds_(textEnds)
        , defaultType_(defaultType)
        , offset_(offset)
        , skipped_(skipped)
    {
        work_.reserve(text.size() + more.size() + 2 * kSentinel.size());
        work_.append(kSentinel).append(text).append(more).append(kSentinel);
    }

    // The text without the sentinels.
    std::string_view Text() const
    {
        return std::string_view(work_).substr(kSentinel.size(), textEnd_ - kSentinel.size());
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

    // Finds the written-out forms the colon scan cannot see ("a.b.c.d port", the address and
    // the port in neighbouring table cells) whose address starts at or after `from` and, unless
    // the text ends here, at least kFormsMargin before its end. Returns where the next work text
    // goes on, in positions of this text.
    std::size_t ScanForms(std::size_t from)
    {
        const std::size_t textStart = kSentinel.size();
        std::size_t limit = textEnd_;
        if (!textEnds_)
            limit = textEnd_ - textStart > kFormsMargin ? textEnd_ - kFormsMargin : textStart;
        std::size_t i = textStart + from;
        while (i < limit) {
            if (IsDigit(work_[i]) && !IsDigit(work_[i - 1]) && work_[i - 1] != '.')
                i = FormAt(i);
            else
                ++i;
        }
        return i - textStart;
    }

    // Hands what was found, in the order of the text, to `add`, up to `before` (a position in
    // the whole input); keeps the rest. Returns how many were taken.
    static std::size_t Deliver(std::vector<Found>& found, std::uint64_t before,
                               const TypedProxySink& add)
    {
        const auto earlier = [](const Found& a, const Found& b) { return a.position < b.position; };
        // Mostly in order already: the two scans meet only where a page mixes forms.
        if (!std::is_sorted(found.begin(), found.end(), earlier))
            std::stable_sort(found.begin(), found.end(), earlier);
        std::size_t taken = 0;
        std::size_t delivered = 0;
        for (; delivered < found.size() && found[delivered].position < before; ++delivered)
            taken += add(found[delivered].entry, found[delivered].typed) ? 1 : 0;
        found.erase(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(delivered));
        return taken;
    }

    std::vector<Found>& Entries() { return found_; }

private:
    std::uint64_t Position(std::size_t at) const { return offset_ + (at - kSentinel.size()); }

    void Skip(std::size_t from, std::size_t to, std::string_view why)
    {
        if (skipped_)
            skipped_(std::string_view(work_).substr(from, to - from), why);
    }

    // The dotted address starting at `i`, when one stands there alone (not part of a longer
    // dotted run); returns the position after it, or nothing.
    std::optional<std::size_t> AddressEnd(std::size_t i) const
    {
        std::size_t at = i;
        for (int part = 0; part < 4; ++part) {
            std::size_t digits = 0;
            while (IsDigit(work_[at]) && digits < 4) {
                ++at;
                ++digits;
            }
            if (digits == 0 || digits > 3)
                return std::nullopt;
            if (part < 3) {
                if (work_[at] != '.')
                    return std::nullopt;
                ++at;
            }
        }
        if (IsDigit(work_[at]) || work_[at] == '.')
            return std::nullopt;
        return at;
    }

    // Decides a written-out form at `i`; returns where to look on.
    std::size_t FormAt(std::size_t i)
    {
        const auto end = AddressEnd(i);
        if (!end)
            return i + 1;
        if (work_[*end] == ':')
            return *end; // the colon scan's
        std::size_t at = *end;
        bool cell = false;
        while (at < textEnd_ && at - *end <= kMaxSeparator) {
            if (work_[at] == ' ' || work_[at] == '\t' || work_[at] == '\r' || work_[at] == '\n') {
                ++at;
            } else if (work_[at] == '<') {
                const std::size_t close = work_.find('>', at);
                if (close == std::string::npos || close >= textEnd_)
                    break;
                std::string tag = work_.substr(at + 1, std::min<std::size_t>(close - at - 1, 3));
                for (char& c : tag)
                    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
                cell |= tag.starts_with("td") || tag.starts_with("th") || tag.starts_with("/td") ||
                        tag.starts_with("/th");
                at = close + 1;
            } else {
                break;
            }
        }
        const bool spaced =
            !cell && at > *end && work_.find_first_of("\r\n<", *end) >= at; // one line, no tag
        if ((!cell && !spaced) || !IsDigit(work_[at]) || at - *end > kMaxSeparator)
            return *end;
        std::size_t q = at;
        std::uint32_t port = 0;
        while (q < at + kMaxPortDigits && IsDigit(work_[q]))
            port = port * 10 + static_cast<std::uint32_t>(work_[q++] - '0');
        const char after = work_[q];
        const bool ends =
            cell ? (after == '<' || after == ' ' || after == '\t' || after == '\r' || after == '\n')
                 : !(IsDigit(after) || after == '.' || after == ':');
        if (!ends || q > textEnd_)
            return *end;
        const auto address = ParseDottedQuad(std::string_view(work_).substr(i, *end - i));
        if (!address) {
            Skip(i, q, "not an IPv4 address");
            return q;
        }
        if (port == 0 || port > 65535) {
            Skip(i, q, port == 0 ? "port 0" : "port above 65535");
            return q;
        }
        ProxyServer entry;
        // The forms' scan stops kFormsMargin before a text that goes on: the row is decided.
        bool undecided = false;
        const auto rowType = RowType(i, q, undecided);
        entry.type = std::string(rowType.value_or(defaultType_));
        entry.address = *address;
        entry.port = static_cast<std::uint16_t>(port);
        found_.push_back({Position(i), entry, rowType.has_value()});
        return q;
    }

    // The table tags a row's type is read from; every other tag is Other.
    enum class TableTag { Other, Row, Table, Cell };
    struct TagAt {
        TableTag tag = TableTag::Other;
        bool closing = false;
    };

    // The table tag at `at` ("<tr", "</TD", "<table" ... followed by '>', '/' or a space), read
    // once: a row's tags are each looked at several times. Nothing when no tag starts at `at`.
    TagAt TableTagAt(std::size_t at) const
    {
        return work_[at] == '<' ? TableTagAfter(at) : TagAt{};
    }

    // The same, for an `at` known to hold '<'.
    TagAt TableTagAfter(std::size_t at) const
    {
        const auto lower = [this](std::size_t i) {
            const char c = work_[i];
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        };
        std::size_t name = at + 1;
        const bool closing = work_[name] == '/';
        if (closing)
            ++name;
        // Past the text's end come the sentinel's bytes: every look below stays inside them.
        if (name + 6 >= work_.size() || lower(name) != 't')
            return {};
        TableTag tag = TableTag::Other;
        std::size_t length = 2;
        switch (lower(name + 1)) {
        case 'r':
            tag = TableTag::Row;
            break;
        case 'd':
        case 'h':
            tag = TableTag::Cell;
            break;
        case 'a':
            if (lower(name + 2) != 'b' || lower(name + 3) != 'l' || lower(name + 4) != 'e')
                return {};
            tag = TableTag::Table;
            length = 5;
            break;
        default:
            return {};
        }
        const char after = work_[name + length];
        if (after != '>' && after != '/' && !IsSpaceByte(after))
            return {};
        return {tag, closing};
    }

    bool EndsRow(std::size_t at) const
    {
        const TableTag tag = TableTagAt(at).tag;
        return tag == TableTag::Row || tag == TableTag::Table;
    }

    bool StartsCell(std::size_t at) const
    {
        const TagAt tag = TableTagAt(at);
        return tag.tag == TableTag::Cell && !tag.closing;
    }

    // The type that a cell of the table row around an entry names (the first such cell), for
    // an entry from `start` to `end` that stands in a row: from a "<tr" before it, with no
    // other row tag between, to the first row tag after it, each within kRowReach. Sets
    // `undecided` instead when the row may go on past the end of this text.
    std::optional<std::string_view> RowType(std::size_t start, std::size_t end,
                                            bool& undecided) const
    {
        const std::size_t textStart = kSentinel.size();
        const std::size_t low = start - textStart > kRowReach ? start - kRowReach : textStart;
        std::size_t rowStart = std::string::npos;
        // Plain lines have no '<' at all: memrchr passes over them many bytes at a time.
        for (std::size_t at = start; at > low;) {
            const void* tagStart = memrchr(work_.data() + low, '<', at - low);
            if (tagStart == nullptr)
                break;
            at = static_cast<std::size_t>(static_cast<const char*>(tagStart) - work_.data());
            const TagAt tag = TableTagAfter(at);
            if (tag.tag != TableTag::Row && tag.tag != TableTag::Table)
                continue;
            if (tag.tag == TableTag::Row && !tag.closing)
                rowStart = at;
            break;
        }
        if (rowStart == std::string::npos)
            return std::nullopt;
        const std::size_t reach = end + kRowReach;
        if (!textEnds_ && reach + kLongestRowTag >= textEnd_) {
            // The row's end could still be in the text to come.
            undecided = true;
            return std::nullopt;
        }
        std::size_t rowEnd = std::min(reach, textEnd_);
        for (std::size_t at = work_.find('<', end); at < rowEnd; at = work_.find('<', at + 1)) {
            if (EndsRow(at)) {
                rowEnd = at;
                break;
            }
        }
        // Each cell's text, tags left out, looked at whole.
        std::size_t at = work_.find('<', rowStart + 1);
        std::string text;
        while (at < rowEnd) {
            if (!StartsCell(at)) {
                at = work_.find('<', at + 1);
                continue;
            }
            std::size_t i = work_.find('>', at);
            if (i >= rowEnd)
                break;
            text.clear();
            for (++i; i < rowEnd && TableTagAt(i).tag != TableTag::Cell;) {
                if (work_[i] != '<') {
                    // Up to the next tag at once: only a tag can end the cell.
                    const std::size_t tag = std::min(work_.find('<', i), rowEnd);
                    text.append(work_, i, tag - i);
                    i = tag;
                    continue;
                }
                const std::size_t close = work_.find('>', i);
                i = close >= rowEnd ? rowEnd : close + 1;
            }
            const std::string_view cell = TrimmedOf(text, " \t\r\n");
            if (!cell.empty()) {
                if (const auto type = CellType(cell))
                    return type;
            }
            at = i < rowEnd && !StartsCell(i) ? work_.find('<', i + 1) : i;
        }
        return std::nullopt;
    }

    // A scheme and credentials before the address ("socks5://user:pass@"), or credentials
    // after the port (":user:pass"). False when the credentials may go on past the end of
    // this text.
    bool Refine(ProxyServer& entry, std::size_t start, std::size_t q, bool marked,
                bool& schemeTyped)
    {
        const std::size_t textStart = kSentinel.size();
        std::size_t left = start;
        bool credentials = false;
        if (work_[left - 1] == '@') {
            std::size_t b = left - 1;
            while (b > textStart && left - 1 - b < kMaxCredentials &&
                   IsCredentialChar(work_[b - 1]))
                --b;
            // Cut off by the start of a chunk's text, or too long: not taken.
            const bool whole = b == textStart ? offset_ == 0 : !IsCredentialChar(work_[b - 1]);
            ProxyServer withCredentials = entry;
            if (whole && SplitCredentials(std::string_view(work_).substr(b, left - 1 - b),
                                          withCredentials, true)) {
                entry = withCredentials;
                credentials = true;
                left = b;
            }
        }
        if (left >= textStart + 3 && std::string_view(work_).substr(left - 3, 3) == "://") {
            std::size_t b = left - 3;
            while (b > textStart && left - 3 - b < 8 && IsAlnum(work_[b - 1]))
                --b;
            const std::string_view type =
                SchemeType(std::string_view(work_).substr(b, left - 3 - b));
            if (!type.empty() && !marked) {
                entry.type = std::string(type);
                schemeTyped = true;
            }
        }
        if (marked || credentials || work_[q] != ':')
            return true;
        std::size_t e = q + 1;
        while (e < textEnd_ && e - q - 1 < kMaxCredentials && (IsCredentialChar(work_[e])))
            ++e;
        if (!textEnds_ && e >= textEnd_)
            return false;
        if (e - q - 1 >= kMaxCredentials)
            return true;
        const std::string_view token = std::string_view(work_).substr(q + 1, e - q - 1);
        const std::string_view user = token.substr(0, token.find(':'));
        // "a.b.c.d:port:e.f.g.h:port" names two proxies, not a user.
        if (user.find_first_not_of("0123456789.") == std::string_view::npos)
            return true;
        SplitCredentials(token, entry, false);
        return true;
    }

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
        // The window is short: a byte loop, where a search per dot costs more than the dot.
        for (std::size_t at = colon - kLookBack; at < colon; ++at) {
            if (work_[at] != '.')
                continue;
            if (found == 3)
                dots = {dots[1], dots[2], at};
            else
                dots[found++] = at;
        }
        std::size_t next = work_.find('.', colon + 1); // the first '.' after the colon
        if (next >= textEnd_)
            next = std::string::npos;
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

    // The address of the four digit groups from `start` to `colon` (Evaluate found them): most
    // are plain decimal, read here at once; a group with a leading zero (octal) or a value out
    // of range goes to the full reader.
    std::optional<std::uint32_t>
    DecimalQuad(std::size_t start, const std::array<std::size_t, 3>& dots, std::size_t colon) const
    {
        const std::size_t ends[4] = {dots[0], dots[1], dots[2], colon};
        std::uint32_t address = 0;
        std::size_t at = start;
        for (const std::size_t end : ends) {
            if (work_[at] == '0' && end - at > 1)
                return ParseDottedQuad(std::string_view(work_).substr(start, colon - start));
            std::uint32_t part = 0;
            for (; at < end; ++at)
                part = part * 10 + static_cast<std::uint32_t>(work_[at] - '0');
            if (part > 255)
                return std::nullopt;
            address = address << 8 | part;
            ++at;
        }
        if (address == 0xFFFFFFFFu)
            return std::nullopt;
        return address;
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
        const auto address = DecimalQuad(start, dots, colon);
        if (!address) {
            Skip(start, colon, "not an IPv4 address");
            return false;
        }

        std::size_t q = colon + 1;
        std::uint32_t port = 0;
        while (q < colon + 1 + kMaxPortDigits && IsDigit(work_[q]))
            port = port * 10 + static_cast<std::uint32_t>(work_[q++] - '0');
        const bool marked = work_[q] == '@';
        if (!textEnds_ && (q >= textEnd_ || (marked && q + kMarkerLength >= textEnd_))) {
            deferred_ = true;
            return true;
        }
        if (port == 0 || port > 65535) {
            Skip(start, q, port == 0 ? "no port, or port 0" : "port above 65535");
            return false;
        }

        ProxyServer entry;
        const auto markerType =
            marked ? KnownMarkerType(std::string_view(work_).substr(q + 1, kMarkerLength))
                   : std::nullopt;
        bool typed = markerType.has_value();
        entry.type = std::string(markerType.value_or(defaultType_));
        entry.address = *address;
        entry.port = static_cast<std::uint16_t>(port);
        bool schemeTyped = false;
        if (!Refine(entry, start, q, marked, schemeTyped)) {
            deferred_ = true;
            return true;
        }
        if (!marked && !schemeTyped) {
            bool undecided = false;
            if (const auto type = RowType(start, q, undecided)) {
                entry.type = std::string(*type);
                typed = true;
            }
            if (undecided) {
                deferred_ = true;
                return true;
            }
        }
        found_.push_back({Position(start), std::move(entry), typed || schemeTyped});
        return true;
    }

    std::string work_;
    std::size_t textEnd_;
    bool textEnds_;
    std::string_view defaultType_;
    std::uint64_t offset_;
    const SkipSink& skipped_;
    std::vector<Found> found_;
    bool deferred_ = false;
    Continuation pending_;
};

} // namespace

namespace {

TypedProxySink IgnoringType(ProxySink add)
{
    return [add = std::move(add)](const ProxyServer& entry, bool) { return add(entry); };
}

} // namespace

std::size_t ExtractProxies(std::string_view text, std::string_view defaultType,
                           const ProxySink& add, const SkipSink& skipped)
{
    return ExtractProxies(text, defaultType, IgnoringType(add), skipped);
}

std::size_t ExtractProxies(std::string_view text, std::string_view defaultType,
                           const TypedProxySink& add, const SkipSink& skipped)
{
    WorkTextScanner scanner(text, true, defaultType, 0, skipped);
    scanner.Scan({});
    scanner.ScanForms(0);
    return WorkTextScanner::Deliver(scanner.Entries(), UINT64_MAX, add);
}

ProxyTextStream::ProxyTextStream(std::string_view defaultType, ProxySink add, SkipSink skipped)
    : ProxyTextStream(defaultType, IgnoringType(std::move(add)), std::move(skipped))
{
}

ProxyTextStream::ProxyTextStream(std::string_view defaultType, TypedProxySink add, SkipSink skipped)
    : defaultType_(defaultType)
    , add_(std::move(add))
    , skipped_(std::move(skipped))
{
}

void ProxyTextStream::Feed(std::string_view piece)
{
    if (piece.empty())
        return;
    if (plain_)
        FeedPlain(piece, false);
    else
        FeedGeneral(piece);
}

void ProxyTextStream::Finish()
{
    if (plain_)
        FeedPlain({}, true);
    else
        FinishGeneral();
    plain_ = true;
    lineAt_ = 0;
    carry_.clear();
    carryAt_ = 0;
}

// A plain line gives the same entry whatever stands around it, and the general scan finds
// nothing in one that a later line could change: while every line is plain, each is read on
// its own. The first other line hands the text from its start to the general scan, with the
// plain lines before it as the look-back it would have had.
void ProxyTextStream::FeedPlain(std::string_view piece, bool ends)
{
    plainText_.assign(carry_).append(piece);
    const std::string_view text = plainText_;
    plainEntry_.type = defaultType_;
    std::size_t at = lineAt_;
    for (;;) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            if (!ends || at == text.size())
                break;
            end = text.size();
        }
        const std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line != "\r") {
            const auto plain = ReadPlainLine(line);
            // A carriage return at the very end stands before no line feed: the general scan's.
            if (!plain || (end == text.size() && line.back() == '\r')) {
                LeavePlain(text, at);
                if (ends)
                    FinishGeneral();
                return;
            }
            plainEntry_.address = plain->address;
            plainEntry_.port = plain->port;
            added_ += add_(plainEntry_, false) ? 1 : 0;
        }
        at = std::min(end + 1, text.size());
    }
    if (!ends && text.size() - at > kLongestPlainLine) {
        LeavePlain(text, at);
        return;
    }
    const std::size_t kept = at > kCarryOver ? at - kCarryOver : 0;
    carry_.assign(text.substr(kept));
    carryAt_ += kept;
    lineAt_ = at - kept;
}

void ProxyTextStream::LeavePlain(std::string_view text, std::size_t at)
{
    plain_ = false;
    const std::size_t kept = at > kCarryOver ? at - kCarryOver : 0;
    carry_.assign(text.substr(kept, at - kept));
    carryAt_ += kept;
    position_ = carry_.size();
    formsFrom_ = carry_.size();
    seekDot_ = false;
    if (at < text.size())
        FeedGeneral(text.substr(at));
}

void ProxyTextStream::FeedGeneral(std::string_view piece)
{
    WorkTextScanner scanner(carry_, false, defaultType_, carryAt_, skipped_, piece);
    const std::string_view work = scanner.Text();
    const Continuation continuation = scanner.Scan(
        {seekDot_ ? Continuation::Seek::DotThenColon : Continuation::Seek::Colon, position_});
    formsFrom_ = scanner.ScanForms(formsFrom_);
    found_.insert(found_.end(), std::make_move_iterator(scanner.Entries().begin()),
                  std::make_move_iterator(scanner.Entries().end()));
    // Everything before both scans' positions is decided; an entry the colon scan left
    // undecided starts at most an address's length before its position.
    const std::size_t colonDecided =
        continuation.position > kCarryOver / 8 ? continuation.position - kCarryOver / 8 : 0;
    added_ += WorkTextScanner::Deliver(found_, carryAt_ + std::min(formsFrom_, colonDecided), add_);
    const std::size_t dropped = work.size() - std::min(work.size(), kCarryOver);
    carry_.assign(work.substr(dropped));
    seekDot_ = continuation.seek == Continuation::Seek::DotThenColon;
    position_ = continuation.position - dropped;
    formsFrom_ -= dropped;
    carryAt_ += dropped;
}

void ProxyTextStream::FinishGeneral()
{
    // What is left at the very end is decided now that nothing follows it.
    WorkTextScanner scanner(carry_, true, defaultType_, carryAt_, skipped_);
    if (!seekDot_ && position_ < carry_.size())
        scanner.Scan({Continuation::Seek::Colon, position_});
    scanner.ScanForms(formsFrom_);
    found_.insert(found_.end(), scanner.Entries().begin(), scanner.Entries().end());
    added_ += WorkTextScanner::Deliver(found_, UINT64_MAX, add_);
    carry_.clear();
    position_ = 0;
    seekDot_ = false;
    formsFrom_ = 0;
    carryAt_ = 0;
}

bool ExtractProxiesFromStream(std::istream& in, std::size_t chunkSize, const ProxySink& add,
                              const SkipSink& skipped)
{
    return ExtractProxiesFromStream(in, chunkSize, IgnoringType(add), skipped);
}

bool ExtractProxiesFromStream(std::istream& in, std::size_t chunkSize, const TypedProxySink& add,
                              const SkipSink& skipped)
{
    ProxyTextStream stream(kImportBareType, add, skipped);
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

namespace {

// Found entries handed to the list a batch at a time, in the order found: the list then looks
// many keys up at once instead of waiting on memory for each.
class ImportBatch final {
public:
    ImportBatch(ProxyStore& store, const UntypedSink& untyped, const TypedFoundSink& typedFound)
        : store_(store)
        , untyped_(untyped)
        , typedFound_(typedFound)
    {
    }

    void Add(const ProxyServer& entry, bool typed)
    {
        entries_.push_back(entry);
        typed_.push_back(typed);
        if (entries_.size() == kSize)
            Flush();
    }

    void Flush()
    {
        std::vector<ProxyFields> fields;
        fields.reserve(entries_.size());
        for (const ProxyServer& entry : entries_) {
            ProxyFields fresh = FieldsOf(entry);
            fresh.ticked = 0;
            fresh.time = 0.0;
            fresh.status = ProxyStatus::NotChecked;
            fields.push_back(fresh);
        }
        store_.AddLoaded(fields, &taken_);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (typed_[i] && typedFound_)
                typedFound_(entries_[i], taken_[i]);
            else if (!typed_[i] && taken_[i] && untyped_)
                untyped_(entries_[i]);
        }
        entries_.clear();
        typed_.clear();
    }

private:
    static constexpr std::size_t kSize = 256;

    ProxyStore& store_;
    const UntypedSink& untyped_;
    const TypedFoundSink& typedFound_;
    std::vector<ProxyServer> entries_;
    std::vector<bool> typed_;
    std::vector<bool> taken_;
};

} // namespace

namespace {

// A file of plain lines holds about as many entries as its first part says: the list then
// grows once instead of doubling its way there, moving every entry and its index each time.
// Any other file reserves nothing.
void ReserveForPlainLines(const std::filesystem::path& path, ProxyStore& store)
{
    constexpr std::size_t kSample = 65536;
    std::ifstream file(path, std::ios::binary);
    std::string sample(kSample, '\0');
    file.read(sample.data(), kSample);
    if (static_cast<std::size_t>(file.gcount()) < kSample)
        return; // a small file gains nothing
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    const std::size_t lines = CountPlainLines(sample);
    if (error || lines == 0)
        return;
    // A little over, so that a file whose later lines are a little shorter still fits.
    const auto expected = static_cast<std::size_t>(static_cast<double>(lines) *
                                                   static_cast<double>(size) / kSample * 1.02);
    store.Reserve(store.Count() + expected);
}

} // namespace

bool ImportProxiesFromFile(const std::filesystem::path& path, CTessivalDoc& doc,
                           const SkipSink& skipped, const UntypedSink& untyped,
                           const TypedFoundSink& typedFound)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return false;
    ReserveForPlainLines(path, doc.Store());
    ImportBatch batch(doc.Store(), untyped, typedFound);
    // Whether the list takes an entry is known only when its batch goes in; nothing here
    // counts what the stream reports.
    const bool read = ExtractProxiesFromStream(
        file, kImportChunkSize,
        [&batch](const ProxyServer& entry, bool typed) {
            batch.Add(entry, typed);
            return true;
        },
        skipped);
    batch.Flush();
    return read;
}

} // namespace tessival
