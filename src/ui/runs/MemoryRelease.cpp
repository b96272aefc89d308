/*
 * Wraps two glibc calls: a fixed 256 KiB mmap threshold, and malloc_trim keeping no padding.
 */
#include "ui/runs/MemoryRelease.h"

#include <malloc.h>

namespace tessival::ui {

namespace {

constexpr int kMappedBlockBytes = 256 * 1024;

} // namespace

void KeepLargeBlocksReturnable()
{
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
}

void ReturnFreeMemory()
{
    malloc_trim(0);
}

} // namespace tessival::ui
