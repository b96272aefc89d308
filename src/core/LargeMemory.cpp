#include "core/LargeMemory.h"

#include <cstdint>
#include <sys/mman.h>

namespace tessival {

namespace {

constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundedUp(std::size_t bytes)
{
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

} // namespace

void* AllocateLarge(std::size_t bytes)
{
    if (bytes < kLargeBlock)
        return ::operator new(bytes);
    const std::size_t length = RoundedUp(bytes);
    // One huge page more than needed, so that the block can start on a huge page's boundary.
    void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto first = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (first + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    const std::size_t head = start - first;
    if (head > 0)
        ::munmap(mapped, head);
    if (kHugePage - head > 0)
        ::munmap(reinterpret_cast<void*>(start + length), kHugePage - head);
    // Only advice: without huge pages the block works the same, with more faults.
    ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void FreeLarge(void* block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    if (bytes < kLargeBlock) {
        ::operator delete(block);
        return;
    }
    ::munmap(block, RoundedUp(bytes));
}

} // namespace tessival
