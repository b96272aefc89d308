#pragma once

#include <string>
#include <string_view>

namespace tessival::cli {

// `text` with every control byte (below 0x20, and 0x7F) written as \xNN, so a remark loaded
// from a file cannot move the cursor or set the terminal's title when it is shown.
std::string VisibleText(std::string_view text);

} // namespace tessival::cli
