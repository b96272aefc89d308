#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessival {

struct UrlLogin {
    std::string user;
    std::string password;
};

// Takes "user[:password]@" off the front of a URL's authority (the text between "//" and the
// path). The last "@" ends the login, so a password may hold ":" and "@"; nothing when the
// authority names no login.
std::optional<UrlLogin> TakeUrlLogin(std::string_view& authority);

} // namespace tessival
