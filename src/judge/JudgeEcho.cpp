#include "judge/JudgeEcho.h"

#include "core/TextFormat.h"

#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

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

// An address of a comma list as "origin" may hold it: the last is the one that connected.
std::string LastListed(std::string_view text)
{
    const std::size_t comma = text.rfind(',');
    return std::string(Trimmed(comma == std::string_view::npos ? text : text.substr(comma + 1)));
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
        const std::string_view key = Trimmed(line.substr(0, equals));
        const std::string_view value = Trimmed(line.substr(equals + 1));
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

// The echo out of the JSON as it streams past: "origin" and the string members of "headers"
// at the top level, in the order sent (a repeated header stays repeated); any other value is
// passed over. Nesting deeper than kMaxDepth ends the reading.
class EchoEvents final : public nlohmann::json_sax<nlohmann::json> {
public:
    JudgeEcho echo;
    bool sawOrigin = false;
    bool badOrigin = false;

    bool null() override { return Scalar(); }
    bool boolean(bool) override { return Scalar(); }
    bool number_integer(number_integer_t) override { return Scalar(); }
    bool number_unsigned(number_unsigned_t) override { return Scalar(); }
    bool number_float(number_float_t, const string_t&) override { return Scalar(); }
    bool binary(binary_t&) override { return Scalar(); }
    bool string(string_t& value) override
    {
        if (depth_ == 1 && key_ == "origin") {
            echo.remoteAddress = LastListed(value);
            sawOrigin = true;
        } else if (depth_ == 2 && inHeaders_) {
            echo.headers.emplace_back(NormalizeHeaderName(key_), std::move(value));
        }
        return true;
    }
    bool start_object(std::size_t) override { return Open(true); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_array() override { return Close(); }
    bool key(string_t& name) override
    {
        key_ = std::move(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

private:
    // The top level must be an object; an "origin" that is no string spoils the echo.
    bool Scalar()
    {
        if (depth_ == 1 && key_ == "origin")
            badOrigin = true;
        return depth_ > 0;
    }
    bool Open(bool object)
    {
        if (depth_ == 0 && !object)
            return false;
        if (depth_ == 1) {
            badOrigin = badOrigin || key_ == "origin";
            inHeaders_ = object && key_ == "headers";
        }
        key_.clear();
        return ++depth_ <= kMaxDepth;
    }
    bool Close()
    {
        if (--depth_ == 1)
            inHeaders_ = false;
        key_.clear();
        return true;
    }

    static constexpr int kMaxDepth = 32;
    int depth_ = 0;
    bool inHeaders_ = false;
    std::string key_;
};

std::optional<JudgeEcho> ReadJsonEcho(std::string_view text)
{
    EchoEvents events;
    // Not strict: what follows the object, as a judge may append, is left unread.
    if (!nlohmann::json::sax_parse(text, &events, nlohmann::json::input_format_t::json, false) ||
        events.badOrigin || !events.sawOrigin || events.echo.remoteAddress.empty())
        return std::nullopt;
    return std::move(events.echo);
}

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
    const std::string_view trimmed = Trimmed(body);
    if (trimmed.starts_with('{'))
        return ReadJsonEcho(trimmed);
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
