#pragma once

#include <streambuf>

namespace tessival::bench {

// Where a run's reports go when nobody reads them: what the command line's monitor does
// without --verbose and without a terminal.
struct DiscardBuffer final : std::streambuf {
    int overflow(int c) override { return c; }
};

// Hundreds of workers hold a socket each: the soft open-files limit goes up to the hard one.
void RaiseOpenFilesLimit();

} // namespace tessival::bench
