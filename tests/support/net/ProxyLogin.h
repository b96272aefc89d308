#pragma once

#include <string>

namespace tessival::test::net {

// The one user a proxy program of the tests accepts; an empty user: no password asked.
struct ProxyLogin {
    std::string user = {};
    std::string password = {};
};

} // namespace tessival::test::net
