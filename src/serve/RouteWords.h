#pragma once

// What a client asks of the pool through the words of its front user name, joined by "-":
// "session-ID" pins it to one upstream; "type-T", "country-CC", "level-L" and "min-success-N"
// narrow the upstreams it may go through.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessival::serve {

struct RouteWords {
    std::string session; // empty: no pinning
    std::string type;    // as an entry's type is written ("HTTP", "SOCKS5", ...); empty: any
    std::string country; // two upper-case letters; empty: any
    std::string level;   // "transparent", "anonymous" or "elite"; empty: any
    std::uint32_t minSuccess = 0; // percent of the kept checks that passed
    // Not a word: the types the front user may go through (any letter case); empty: any.
    std::vector<std::string> allowedTypes{};

    bool Filters() const
    {
        return !type.empty() || !country.empty() || !level.empty() || minSuccess > 0 ||
               !allowedTypes.empty();
    }
    bool operator==(const RouteWords&) const = default;
};

// The words of `text` ("session-s1-country-de"); nothing when a word is unknown or lacks its
// value, with `why` saying which.
std::optional<RouteWords> ParseRouteWords(std::string_view text, std::string& why);

// Whether `text` is meant as words, right or wrong: it begins with one of them, or with a word
// of letters followed by "-" (a mistyped one such as "sesion-abc").
bool MeantAsRouteWords(std::string_view text);

// The words the parser knows, as a refusal lists them.
inline constexpr const char* kKnownRouteWords = "session, type, country, level, min-success";

} // namespace tessival::serve
