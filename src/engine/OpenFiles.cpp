/*
 * Raises the soft descriptor limit to the hard one and sizes concurrency from what remains. The
 * descriptors already open, counted by listing /proc/self/fd, plus a fixed reserve are subtracted
 * from the soft limit, and the rest is divided among items.
 */
#include "engine/OpenFiles.h"

#include <algorithm>
#include <filesystem>
#include <sys/resource.h>

namespace tessival {

namespace {

// Kept for what a run opens besides its items: the loop itself, files, libcurl's own.
constexpr std::uint64_t kReserved = 64;

std::uint64_t OpenDescriptors()
{
    std::error_code error;
    std::uint64_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

} // namespace

std::uint64_t RaiseOpenFilesLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : limit.rlim_cur;
}

std::uint64_t ItemsTheOpenFilesLimitAllows(std::uint32_t perItem)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    const std::uint64_t used = OpenDescriptors() + kReserved;
    if (limit.rlim_cur <= used)
        return 1;
    // For example, a limit of 1024 with 160 open gives (1024 - 224) / 2 = 400 items for perItem 2.
    // The result is never below 1, and a perItem of 0 counts as 1.
    return std::max<std::uint64_t>(1,
                                   (limit.rlim_cur - used) / std::max<std::uint32_t>(1, perItem));
}

} // namespace tessival
