#include "app/cli/SecretArguments.h"

#include <cstring>
#include <string_view>

namespace tessival::cli {

void HideSecretArguments(int argc, char** argv)
{
    constexpr std::string_view kOption = "--password";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == kOption && i + 1 < argc)
            std::memset(argv[i + 1], 'x', std::strlen(argv[i + 1]));
        else if (argument.starts_with(kOption) && argument.size() > kOption.size() &&
                 argument[kOption.size()] == '=')
            std::memset(argv[i] + kOption.size() + 1, 'x', argument.size() - kOption.size() - 1);
    }
}

} // namespace tessival::cli
