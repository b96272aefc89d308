#pragma once

// A set of key numbers (StoreDatabase::KeyNumber) as bytes: sorted, each the varint of its
// distance from the one before. A million random 64-bit keys lie about 2^44 apart, so a key
// takes six or seven bytes instead of a row of its own.

#include "core/LargeMemory.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessival {

// `keys` must be sorted and free of repeats.
std::string EncodeKeyRun(std::span<const std::uint64_t> keys);
// The same bytes handed to `write` in pieces of a few tens of kilobytes, so that a million
// keys are never held encoded at once; false as soon as `write` is. EncodedKeyRunSize says how
// many bytes they come to.
std::size_t EncodedKeyRunSize(std::span<const std::uint64_t> keys);
bool EncodeKeyRunPieces(std::span<const std::uint64_t> keys,
                        const std::function<bool(std::string_view piece)>& write);
// Appends the keys of `bytes` to `keys`; false when the bytes end inside a key.
bool DecodeKeyRun(std::string_view bytes, std::vector<std::uint64_t>& keys);

// An import's million keys: in blocks the kernel may back with huge pages.
using KeyNumbers = std::vector<std::uint64_t, LargeAllocator<std::uint64_t>>;

// Sorts and drops repeats.
void SortUnique(std::vector<std::uint64_t>& keys);
void SortUnique(KeyNumbers& keys);

} // namespace tessival
