/*
 * Splits the login off an authority and leaves the view on what follows the last "@". The first
 * ":" divides the user from the password, so "a:b:c@h" gives user "a" and password "b:c".
 */
#include "core/UrlLogin.h"

namespace tessival {

std::optional<UrlLogin> TakeUrlLogin(std::string_view& authority)
{
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view login = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const auto colon = login.find(':');
    UrlLogin result{std::string(login.substr(0, colon)), {}};
    if (colon != std::string_view::npos)
        result.password = std::string(login.substr(colon + 1));
    return result;
}

} // namespace tessival
