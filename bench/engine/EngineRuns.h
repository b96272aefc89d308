#pragma once

#include <cstdint>
#include <functional>

namespace tessival {
class CTessivalDoc;
}

namespace tessival::bench {

// What one check of the document's list took.
struct EngineFigures {
    double seconds = 0;
    double cpu = 0;    // user + system seconds of the process that ran it
    double peakMb = 0; // that process's peak resident size
    std::uint64_t working = 0;
    std::uint64_t failed = 0;
};

// The check run on its event loop, with the document's options.
EngineFigures RunLoopEngine(CTessivalDoc& doc);
// The shape of the engine it replaced: a thread per item in flight (at most 1,000), each
// waiting for one probe at a time (ProbeProxy, the same probes on a loop of the thread's own).
EngineFigures RunThreadEngine(CTessivalDoc& doc);

// Runs `body` in a child process of its own, so that its CPU time and peak memory are its own.
EngineFigures InChildProcess(const std::function<EngineFigures()>& body);

} // namespace tessival::bench
