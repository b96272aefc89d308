/*
 * Stores a list of 64-bit keys as the gaps between neighbours, each a little-endian base-128
 * varint, and reads them back by summing the gaps. The size function predicts the encoding's
 * length, so EncodeKeyRun allocates once. The piece encoder streams the same bytes through a
 * callback in blocks of about 64 KiB. Sorting and removing duplicates, with a radix sort for large
 * lists, gives ascending keys whose gaps stay small.
 */
#include "store/KeyRuns.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace tessival {

namespace {

// The varint of `gap` at `at`; returns the position after it.
char* PutGap(char* at, std::uint64_t gap)
{
    // Seven bits at a time, low bits first, with the high bit set while more follow: 300 becomes
    // 0xAC then 0x02.
    while (gap >= 0x80) {
        *at++ = static_cast<char>((gap & 0x7F) | 0x80);
        gap >>= 7;
    }
    *at++ = static_cast<char>(gap);
    return at;
}

// The longest varint: 64 bits at 7 a byte need 10 bytes, so the buffer's tail can hold one more
// gap past a full piece.
constexpr std::size_t kLongestGap = 10;

} // namespace

std::string EncodeKeyRun(std::span<const std::uint64_t> keys)
{
    std::string bytes;
    bytes.reserve(EncodedKeyRunSize(keys));
    EncodeKeyRunPieces(keys, [&bytes](std::string_view piece) {
        bytes.append(piece);
        return true;
    });
    return bytes;
}

std::size_t EncodedKeyRunSize(std::span<const std::uint64_t> keys)
{
    std::size_t size = 0;
    std::uint64_t previous = 0;
    for (const std::uint64_t key : keys) {
        const std::uint64_t gap = key - previous;
        previous = key;
        // Bytes needed at 7 bits each: 300 has a bit width of 9, giving (9 + 6) / 7 = 2; a zero
        // gap still takes one byte.
        size += gap == 0 ? 1 : (static_cast<std::size_t>(std::bit_width(gap)) + 6) / 7;
    }
    return size;
}

bool EncodeKeyRunPieces(std::span<const std::uint64_t> keys,
                        const std::function<bool(std::string_view piece)>& write)
{
    constexpr std::size_t kPiece = 65536;
    std::array<char, kPiece + kLongestGap> buffer;
    char* at = buffer.data();
    std::uint64_t previous = 0;
    for (const std::uint64_t key : keys) {
        at = PutGap(at, key - previous);
        previous = key;
        // Every piece but the last holds at least kPiece bytes; a false from `write` stops at
        // once.
        if (static_cast<std::size_t>(at - buffer.data()) >= kPiece) {
            if (!write(
                    std::string_view(buffer.data(), static_cast<std::size_t>(at - buffer.data()))))
                return false;
            at = buffer.data();
        }
    }
    // An empty key list never calls `write` and counts as success.
    return at == buffer.data() ||
           write(std::string_view(buffer.data(), static_cast<std::size_t>(at - buffer.data())));
}

bool DecodeKeyRun(std::string_view bytes, std::vector<std::uint64_t>& keys)
{
    std::uint64_t previous = 0;
    std::uint64_t gap = 0;
    int shift = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // More than ten bytes of continuation cannot be a 64-bit gap, so the run is refused.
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
    // Keys are appended to what `keys` already held, and those decoded before a failure stay; a
    // last byte with its high bit set leaves shift nonzero and fails.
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
        // When every key has the front key's byte at this shift, the pass would move nothing and
        // is skipped.
        if (counts[keys.front() >> shift & 0xFF] == keys.size())
            continue;
        std::size_t at = 0;
        // Turns counts into starting offsets: counts 3, 1, 2 become 0, 3, 4.
        for (std::size_t& count : counts)
            at += std::exchange(count, at);
        for (const std::uint64_t key : keys)
            other[counts[key >> shift & 0xFF]++] = key;
        // After each pass that runs, `keys` holds the result so far, so no copy back is needed at
        // the end.
        keys.swap(other);
    }
}

// Below this size std::sort is used, which also keeps RadixSort from reading the front of an empty
// list.
constexpr std::size_t kRadixFrom = 4096;

template <typename Keys>
void SortUniqueKeys(Keys& keys)
{
    if (keys.size() >= kRadixFrom)
        RadixSort(keys);
    else
        std::sort(keys.begin(), keys.end());
    // The keys are already sorted, so std::unique removes every duplicate.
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
