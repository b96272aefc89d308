#pragma once

#include <cstdint>

namespace tessival {

// Raises this process's soft open-files limit to its hard limit (a run with thousands of
// connections in flight needs a descriptor each); returns the limit now in force.
std::uint64_t RaiseOpenFilesLimit();

// How many items that hold `perItem` descriptors each can be in flight together, given the
// limit in force and the descriptors already open.
std::uint64_t ItemsTheOpenFilesLimitAllows(std::uint32_t perItem);

} // namespace tessival
