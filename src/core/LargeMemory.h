#pragma once

#include <cstddef>
#include <new>
#include <string>

namespace tessival {

// Blocks of a megabyte and more come from mappings the kernel may back with huge pages: the
// arrays of a million entries and the file they were read from then fill with a few dozen page
// faults instead of tens of thousands. Smaller blocks come from the usual heap.
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* block, std::size_t bytes) noexcept;

template <typename T>
struct LargeAllocator {
    using value_type = T;

    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(AllocateLarge(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { FreeLarge(block, count * sizeof(T)); }

    friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};

// A whole file's bytes as they are read into memory.
using LargeString = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;

} // namespace tessival
