#include "serve/Base64.h"

#include <algorithm>
#include <openssl/evp.h>

namespace tessival::serve {

std::string Base64Encode(std::string_view bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(std::max(size, 0)));
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // OpenSSL passes over white space and '-' at either end and wants whole groups of four:
    // only the standard alphabet is let through to it, padding optional.
    const auto standard = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '/';
    };
    if (text.size() % 4 == 1 || !std::all_of(text.begin(), text.end(), standard))
        return std::nullopt;
    std::string padded(text);
    padded.append((4 - padded.size() % 4) % 4, 'A'); // zero bits, cut off below
    std::string out(padded.size() / 4 * 3, '\0');
    if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(padded.data()),
                        static_cast<int>(padded.size())) < 0)
        return std::nullopt;
    out.resize(text.size() * 6 / 8);
    return out;
}

} // namespace tessival::serve
