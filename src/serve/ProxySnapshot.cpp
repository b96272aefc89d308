#include "serve/ProxySnapshot.h"

#include <algorithm>

namespace tessival::serve {

ProxySnapshotCopier::ProxySnapshotCopier(const UpstreamPool& pool)
    : pool_(pool)
{
    snapshot_.taken = std::chrono::steady_clock::now();
    snapshot_.rows.reserve(pool.Size());
}

bool ProxySnapshotCopier::CopySlice(std::size_t rows)
{
    // The pool may grow between slices: the copy ends at its size then.
    const std::size_t from = snapshot_.rows.size();
    const std::size_t to = std::min(pool_.Size(), from + rows);
    for (std::size_t i = from; i < to; ++i)
        snapshot_.rows.push_back(
            {pool_.Entry(i), pool_.Facts(i), pool_.Stats(i), pool_.SetAside(i)});
    return to == pool_.Size();
}

} // namespace tessival::serve
