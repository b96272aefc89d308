#pragma once

#include <string_view>

namespace tessival {

// Message-box texts of the commands that change the desktop's settings.
inline constexpr std::string_view kSetBrowserProxyError = "Set Desktop Proxy Error!";
inline constexpr std::string_view kRemoveBrowserProxyError = "Remove Desktop Proxy Error!";
inline constexpr std::string_view kRunAtStartupError = "Set Start at Log-in Error!";

} // namespace tessival
