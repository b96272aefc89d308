/*
 * Parses the dash-joined words of a front user name into RouteWords, and tells whether a name that
 * fails to parse was meant as words at all. Split cuts the text at every "-" and keeps empty
 * pieces. ParseRouteWords walks those pieces as word and value pairs, checks each value against
 * its word's rules and fills that word's field. A word given twice keeps its later value.
 */
#include "serve/RouteWords.h"

#include "core/TextFormat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace tessival::serve {

namespace {

constexpr std::size_t kMaxSessionId = 64;

// Empty pieces are kept: "session--x" gives "session", "", "x", so the session word is refused as
// lacking a value.
std::vector<std::string_view> Split(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t dash = text.find('-');
        parts.push_back(text.substr(0, dash));
        if (dash == std::string_view::npos)
            return parts;
        text.remove_prefix(dash + 1);
    }
}

// The ranges are explicit ASCII, so the answer does not depend on the locale.
bool IsAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

} // namespace

bool MeantAsRouteWords(std::string_view text)
{
    const std::size_t dash = text.find('-');
    const std::string first = AsciiLower(text.substr(0, dash));
    if (first == "session" || first == "type" || first == "country" || first == "level")
        return true;
    // This is how "min-success-50" counts as meant: "min" is not in the list above, but after
    // lowering it is all letters followed by a dash.
    return dash != std::string_view::npos && dash > 0 &&
           std::all_of(first.begin(), first.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::optional<RouteWords> ParseRouteWords(std::string_view text, std::string& why)
{
    RouteWords words;
    if (text.empty())
        return words;
    const std::vector<std::string_view> parts = Split(text);
    // i jumps to each value's index, and the loop's ++i then lands on the next word, so
    // "session-s1-country-de" reads as two pairs.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string word = AsciiLower(parts[i]);
        // "min" is a word only when "success" follows it; on its own it is refused as unknown.
        const bool twoPart =
            word == "min" && i + 1 < parts.size() && AsciiLower(parts[i + 1]) == "success";
        if (!twoPart && word != "session" && word != "type" && word != "country" &&
            word != "level") {
            why = "unknown word '" + std::string(parts[i]) + "' (known: " + kKnownRouteWords + ")";
            return std::nullopt;
        }
        const std::size_t valueAt = i + (twoPart ? 2 : 1);
        if (valueAt >= parts.size() || parts[valueAt].empty()) {
            why = "the word \"" + std::string(parts[i]) + "\" in the user name needs a value";
            return std::nullopt;
        }
        const std::string_view value = parts[valueAt];
        i = valueAt;
        if (word == "session") {
            // An empty value was already refused above, so the length here is at least 1.
            if (value.size() > kMaxSessionId || !std::all_of(value.begin(), value.end(), IsAlnum)) {
                why = "a session ID is 1 to 64 letters, digits or '_'";
                return std::nullopt;
            }
            words.session = std::string(value);
        } else if (word == "type") {
            words.type = AsciiUpper(value);
            if (words.type != "HTTP" && words.type != "HTTPS" && words.type != "SOCKS4" &&
                words.type != "SOCKS5") {
                why = "type is one of http, https, socks4, socks5";
                return std::nullopt;
            }
        } else if (word == "country") {
            if (value.size() != 2 || !std::isalpha(static_cast<unsigned char>(value[0])) ||
                !std::isalpha(static_cast<unsigned char>(value[1]))) {
                why = "country is a two-letter code such as de";
                return std::nullopt;
            }
            words.country = AsciiUpper(value);
        } else if (word == "level") {
            words.level = AsciiLower(value);
            if (words.level != "transparent" && words.level != "anonymous" &&
                words.level != "elite") {
                why = "level is one of transparent, anonymous, elite";
                return std::nullopt;
            }
        } else {
            // from_chars must consume the whole value, so "50%" and "-5" fail, and a number past
            // 32 bits fails as out of range before the 100 check.
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), words.minSuccess);
            if (error != std::errc() || end != value.data() + value.size() ||
                words.minSuccess > 100) {
                why = "min-success is a percentage from 0 to 100";
                return std::nullopt;
            }
        }
    }
    return words;
}

} // namespace tessival::serve
