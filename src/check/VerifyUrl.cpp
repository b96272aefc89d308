#include "check/Probes.h"
#include "core/UrlLogin.h"

#include <utility>

namespace tessival {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::uint16_t DefaultPort(VerifyProtocol protocol)
{
    switch (protocol) {
    case VerifyProtocol::Http:
        return 80;
    case VerifyProtocol::Https:
        return 443;
    case VerifyProtocol::Ftp:
        return 21;
    }
    return 0;
}

// Leading white space and a sign, then digits up to the first other character; kept to its
// low 16 bits (arithmetic modulo 2^16 keeps exactly those bits of any length of digits).
std::uint16_t ParsePort(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::uint16_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
    return negative ? static_cast<std::uint16_t>(0u - value) : value;
}

} // namespace

bool ParseVerifyUrl(VerifyProtocol protocol, std::string_view text, VerifyTarget& target)
{
    target = VerifyTarget{};
    target.port = DefaultPort(protocol);

    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    if (const auto scheme = text.find("://"); scheme != std::string_view::npos)
        text.remove_prefix(scheme + 3);
    if (const auto slash = text.find('/'); slash != std::string_view::npos) {
        target.path = std::string(text.substr(slash));
        text = text.substr(0, slash);
    }
    if (auto login = TakeUrlLogin(text)) {
        target.user = std::move(login->user);
        target.password = std::move(login->password);
    }
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        target.host = std::string(text.substr(0, colon));
        target.port = ParsePort(text.substr(colon + 1));
        if (target.port == 0)
            return false;
    } else {
        target.host = std::string(text);
    }
    return true;
}

} // namespace tessival
