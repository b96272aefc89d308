#pragma once

namespace tessival::ui {

// A run allocates many megabytes on its workers' threads and frees them on the user-interface
// thread. With glibc's adaptive threshold such blocks move from their own mappings into the
// threads' heaps, where freed memory stays with the process. A fixed threshold keeps large
// blocks mapped, so they go back to the system when freed. Call once, before any run.
void KeepLargeBlocksReturnable();

// Hands the free memory of every heap back to the system: the end of a run.
void ReturnFreeMemory();

} // namespace tessival::ui
