#include "store/KeyRuns.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tessival {

std::string EncodeKeyRun(std::span<const std::uint64_t> keys)
{
    std::string bytes;
    bytes.reserve(keys.size() * 7);
    std::uint64_t previous = 0;
    for (const std::uint64_t key : keys) {
        std::uint64_t gap = key - previous;
        previous = key;
        while (gap >= 0x80) {
            bytes += static_cast<char>((gap & 0x7F) | 0x80);
            gap >>= 7;
        }
        bytes += static_cast<char>(gap);
    }
    return bytes;
}

bool DecodeKeyRun(std::string_view bytes, std::vector<std::uint64_t>& keys)
{
    std::uint64_t previous = 0;
    std::uint64_t gap = 0;
    int shift = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (shift > 63)
            return false;
        gap |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (byte & 0x80) {
            shift += 7;
            continue;
        }
        previous += gap;
        keys.push_back(previous);
        gap = 0;
        shift = 0;
    }
    return shift == 0;
}

namespace {

// Least significant byte first, a pass per byte (skipped where every key has the same one):
// an import's million keys in a few passes over memory instead of log2(n) comparisons each.
template <typename Keys>
void RadixSort(Keys& keys)
{
    Keys other(keys.size());
    for (int shift = 0; shift < 64; shift += 8) {
        std::array<std::size_t, 256> counts{};
        for (const std::uint64_t key : keys)
            ++counts[key >> shift & 0xFF];
        if (counts[keys.front() >> shift & 0xFF] == keys.size())
            continue;
        std::size_t at = 0;
        for (std::size_t& count : counts)
            at += std::exchange(count, at);
        for (const std::uint64_t key : keys)
            other[counts[key >> shift & 0xFF]++] = key;
        keys.swap(other);
    }
}

constexpr std::size_t kRadixFrom = 4096;

template <typename Keys>
void SortUniqueKeys(Keys& keys)
{
    if (keys.size() >= kRadixFrom)
        RadixSort(keys);
    else
        std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

} // namespace

void SortUnique(std::vector<std::uint64_t>& keys)
{
    SortUniqueKeys(keys);
}

void SortUnique(KeyNumbers& keys)
{
    SortUniqueKeys(keys);
}

} // namespace tessival
