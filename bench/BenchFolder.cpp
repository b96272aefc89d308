/*
 * Creates a uniquely named empty folder under $TMPDIR, or under /tmp when $TMPDIR is unset or
 * empty, and throws when mkdtemp fails.
 */
#include "BenchFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tessival::bench {

std::filesystem::path MakeTemporaryFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        (std::filesystem::path(base && *base ? base : "/tmp") / "tessival-bench-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX of pattern's own buffer, so the returned path names the
    // folder that was actually made.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder in " + pattern);
    return pattern;
}

} // namespace tessival::bench
