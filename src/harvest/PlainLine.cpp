/*
 * Recognizes a line that is nothing but a dotted IPv4 address and a port, reading each decimal
 * part with ReadNumber and packing the four parts into one number, and counts such lines in a
 * text.
 */
#include "harvest/PlainLine.h"

namespace tessival {

namespace {

// One to `most` digits from `at`, the first not a 0 unless it is the only one.
bool ReadNumber(const char*& at, const char* end, std::size_t most, std::uint32_t& value)
{
    const char* const start = at;
    value = 0;
    // A byte is a digit when its distance from '0', taken as unsigned char, is under 10; bytes
    // below '0' wrap to large values.
    while (at < end && static_cast<unsigned char>(*at - '0') < 10 &&
           static_cast<std::size_t>(at - start) < most)
        value = value * 10 + static_cast<std::uint32_t>(*at++ - '0');
    const std::size_t digits = static_cast<std::size_t>(at - start);
    if (digits == 0 || (digits > 1 && *start == '0'))
        return false;
    // A digit right after `most` of them fails the number, so "2555" is no part.
    return at == end || static_cast<unsigned char>(*at - '0') >= 10;
}

} // namespace

std::optional<PlainAddress> ReadPlainLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.size() < 9 || line.size() > kLongestPlainLine - 1)
        return std::nullopt;
    const char* at = line.data();
    const char* const end = at + line.size();
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        std::uint32_t value = 0;
        if (!ReadNumber(at, end, 3, value) || value > 255 || at == end)
            return std::nullopt;
        if (*at++ != (part < 3 ? '.' : ':'))
            return std::nullopt;
        address = address << 8 | value;
    }
    std::uint32_t port = 0;
    if (!ReadNumber(at, end, 5, port) || at != end || port == 0 || port > 65535)
        return std::nullopt;
    // The general scan reads this address as no address.
    if (address == 0xFFFFFFFFu)
        return std::nullopt;
    return PlainAddress{address, static_cast<std::uint16_t>(port)};
}

std::size_t CountPlainLines(std::string_view text)
{
    std::size_t count = 0;
    // A last line without a line feed is not counted.
    for (std::size_t at = 0, end = 0; (end = text.find('\n', at)) != std::string_view::npos;
         at = end + 1)
        count += ReadPlainLine(text.substr(at, end - at)) ? 1 : 0;
    return count;
}

} // namespace tessival
