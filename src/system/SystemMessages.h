#pragma once

#include <string_view>

namespace tessival {

// Message-box texts of the commands that change the desktop's settings.
inline constexpr std::string_view kSetBrowserProxyError = "Set IE Proxy Error!";
inline constexpr std::string_view kRemoveBrowserProxyError = "Remove IE Proxy Error!";
inline constexpr std::string_view kRunAtStartupError = "Set Run when Computer Startup Error!";

} // namespace tessival
