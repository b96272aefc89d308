#pragma once

#include <cstdint>

namespace tessival {

// Items a run keeps in flight at once, at most: the option registry's upper bound of the check
// threads wherever they are typed, and the job runner's cap on every run (each item holds a
// socket or two). A header of its own, so the runner needs no more of the registry than this.
inline constexpr std::uint32_t kMaxRunThreads = 20000;

} // namespace tessival
