#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessival::serve {

std::string Base64Encode(std::string_view bytes);
// Nothing when `text` is not standard base64 (padding optional).
std::optional<std::string> Base64Decode(std::string_view text);

} // namespace tessival::serve
