#include "judge/JudgeEcho.h"

#include <array>
#include <cctype>

namespace tessival {

namespace {

// Headers that only a proxy adds, or that carry a client's address on its behalf.
constexpr std::array<std::string_view, 16> kProxyHeaders = {
    "via",
    "x-forwarded-for",
    "forwarded",
    "x-real-ip",
    "client-ip",
    "x-client-ip",
    "x-proxy-id",
    "proxy-connection",
    "x-forwarded",
    "forwarded-for",
    "x-originating-ip",
    "x-proxy-connection",
    "true-client-ip",
    "x-cluster-client-ip",
    "x-bluecoat-via",
    "x-forwarded-server",
};

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// An address of a comma list as "origin" may hold it: the last is the one that connected.
std::string LastListed(std::string_view text)
{
    const std::size_t comma = text.rfind(',');
    return std::string(Trim(comma == std::string_view::npos ? text : text.substr(comma + 1)));
}

std::optional<JudgeEcho> ParseKeyValue(std::string_view body)
{
    JudgeEcho echo;
    bool any = false;
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        if (key == "REMOTE_ADDR") {
            // The judge's own line comes first; a later one was smuggled in by a header value.
            if (!any)
                echo.remoteAddress = std::string(value);
            any = true;
        } else if (key.starts_with("HTTP_") && key.size() > 5) {
            echo.headers.emplace_back(NormalizeHeaderName(key.substr(5)), std::string(value));
        }
    }
    if (!any || echo.remoteAddress.empty())
        return std::nullopt;
    return echo;
}

// Just enough JSON for the echo: objects, strings, and values that are skipped.
class JsonReader final {
public:
    explicit JsonReader(std::string_view text)
        : text_(text)
    {
    }

    std::optional<JudgeEcho> ReadEcho()
    {
        JudgeEcho echo;
        bool ok = Object([&](const std::string& key) {
            if (key == "origin") {
                auto value = String();
                if (!value)
                    return false;
                echo.remoteAddress = LastListed(*value);
                return true;
            }
            if (key == "headers") {
                return Object([&](const std::string& name) {
                    auto value = String();
                    if (!value)
                        return Skip();
                    echo.headers.emplace_back(NormalizeHeaderName(name), std::move(*value));
                    return true;
                });
            }
            return Skip();
        });
        if (!ok || echo.remoteAddress.empty())
            return std::nullopt;
        return echo;
    }

private:
    void Space()
    {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    bool Take(char c)
    {
        Space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool Peek(char c)
    {
        Space();
        return at_ < text_.size() && text_[at_] == c;
    }

    template <typename Member>
    bool Object(Member member)
    {
        if (++depth_ > kMaxDepth || !Take('{'))
            return false;
        if (!Take('}')) {
            do {
                auto key = String();
                if (!key || !Take(':') || !member(*key))
                    return false;
            } while (Take(','));
            if (!Take('}'))
                return false;
        }
        --depth_;
        return true;
    }

    std::optional<std::string> String()
    {
        if (!Peek('"'))
            return std::nullopt;
        ++at_;
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return std::nullopt;
            const char e = text_[at_++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u':
                // Addresses and header names are ASCII; other characters stand as "?".
                if (text_.size() - at_ < 4)
                    return std::nullopt;
                at_ += 4;
                out += '?';
                break;
            default:
                out += e;
                break;
            }
        }
        return std::nullopt;
    }

    // Any value: string, object, array, number, true, false, null.
    bool Skip()
    {
        Space();
        if (at_ >= text_.size())
            return false;
        if (text_[at_] == '"')
            return String().has_value();
        if (text_[at_] == '{')
            return Object([&](const std::string&) { return Skip(); });
        if (text_[at_] == '[') {
            if (++depth_ > kMaxDepth)
                return false;
            ++at_;
            if (!Take(']')) {
                do {
                    if (!Skip())
                        return false;
                } while (Take(','));
                if (!Take(']'))
                    return false;
            }
            --depth_;
            return true;
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) ||
                                      text_[at_] == '-' || text_[at_] == '+' || text_[at_] == '.'))
            ++at_;
        return at_ > start;
    }

    static constexpr int kMaxDepth = 32;
    std::string_view text_;
    std::size_t at_ = 0;
    int depth_ = 0;
};

bool IsAddressCharacter(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':';
}

// The address as a whole token: 127.0.0.1 is not in 127.0.0.10.
bool ContainsAddress(std::string_view text, std::string_view address)
{
    if (address.empty())
        return false;
    for (std::size_t at = text.find(address); at != std::string_view::npos;
         at = text.find(address, at + 1)) {
        const std::size_t end = at + address.size();
        const bool before = at == 0 || !IsAddressCharacter(text[at - 1]);
        const bool after = end == text.size() || !IsAddressCharacter(text[end]);
        if (before && after)
            return true;
    }
    return false;
}

} // namespace

std::string NormalizeHeaderName(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        if (c == '_')
            c = '-';
        else
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::optional<JudgeEcho> ParseJudgeEcho(std::string_view body)
{
    const std::string_view trimmed = Trim(body);
    if (trimmed.starts_with('{'))
        return JsonReader(trimmed).ReadEcho();
    return ParseKeyValue(body);
}

AnonymityLevel JudgeLevel(const JudgeEcho& echo, std::string_view ownAddress)
{
    if (ContainsAddress(echo.remoteAddress, ownAddress))
        return AnonymityLevel::Transparent;
    bool proxyHeader = false;
    for (const auto& [name, value] : echo.headers) {
        if (ContainsAddress(value, ownAddress))
            return AnonymityLevel::Transparent;
        for (std::string_view known : kProxyHeaders)
            proxyHeader = proxyHeader || name == known;
    }
    return proxyHeader ? AnonymityLevel::Anonymous : AnonymityLevel::Elite;
}

std::string_view LevelText(AnonymityLevel level)
{
    switch (level) {
    case AnonymityLevel::Transparent:
        return "transparent";
    case AnonymityLevel::Anonymous:
        return "anonymous";
    case AnonymityLevel::Elite:
        return "elite";
    default:
        return {};
    }
}

AnonymityLevel LevelFromText(std::string_view text)
{
    for (AnonymityLevel level :
         {AnonymityLevel::Transparent, AnonymityLevel::Anonymous, AnonymityLevel::Elite}) {
        if (text == LevelText(level))
            return level;
    }
    return AnonymityLevel::Unknown;
}

} // namespace tessival
