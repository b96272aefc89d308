#pragma once

// What a judge page says it saw of a request: the address it came from and its headers. Two
// forms are read: "KEY = value" lines (REMOTE_ADDR, HTTP_VIA, HTTP_X_FORWARDED_FOR, ...) and
// JSON ({"origin": "...", "headers": {"Via": "...", ...}}).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessival {

struct JudgeEcho {
    std::string remoteAddress; // the address the judge saw the request come from
    // Header names in lower case with "-" (x-forwarded-for), values as sent.
    std::vector<std::pair<std::string, std::string>> headers;
};

// Nothing when the text is neither form or names no remote address.
std::optional<JudgeEcho> ParseJudgeEcho(std::string_view body);

enum class AnonymityLevel { Unknown, Transparent, Anonymous, Elite };

// transparent: the user's own address appears anywhere in what the judge saw; anonymous: it
// does not, but a header shows that a proxy forwarded the request; elite: neither.
AnonymityLevel JudgeLevel(const JudgeEcho& echo, std::string_view ownAddress);

// "transparent", "anonymous", "elite", or empty for Unknown.
std::string_view LevelText(AnonymityLevel level);
AnonymityLevel LevelFromText(std::string_view text);

// Header names in the form the echo keeps them (lower case, "-").
std::string NormalizeHeaderName(std::string_view name);

} // namespace tessival
