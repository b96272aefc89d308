#pragma once

#include <chrono>
#include <cstdint>

namespace tessival {

// A millisecond tick that wraps at 32 bits; differences of ticks are taken unsigned, so the
// wrap does not disturb an elapsed time.
inline std::uint32_t ProbeTick()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

inline double ProbeSeconds(std::uint32_t start, std::uint32_t end)
{
    return static_cast<std::uint32_t>(end - start) * 0.001;
}

} // namespace tessival
