#include "app/cli/SecretArguments.h"

#include <cstring>
#include <string_view>

namespace tessival::cli {

void HideSecretArguments(int argc, char** argv)
{
    for (const std::string_view kOption : {"--password", "--admin-token"}) {
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument = argv[i];
            if (argument == kOption && i + 1 < argc)
                std::memset(argv[i + 1], 'x', std::strlen(argv[i + 1]));
            else if (argument.starts_with(kOption) && argument.size() > kOption.size() &&
                     argument[kOption.size()] == '=')
                std::memset(argv[i] + kOption.size() + 1, 'x',
                            argument.size() - kOption.size() - 1);
        }
    }
}

void HideEntryPasswords(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const std::size_t scheme = argument.find("://");
        if (scheme == std::string_view::npos)
            continue;
        // Where the entry's parser takes the login from: up to the last '@'.
        const std::size_t login = scheme + 3;
        const std::size_t at = argument.rfind('@');
        if (at == std::string_view::npos || at < login)
            continue;
        const std::size_t colon = argument.find(':', login);
        if (colon < at)
            std::memset(argv[i] + colon + 1, 'x', at - colon - 1);
    }
}

} // namespace tessival::cli
