#pragma once

#include <atomic>
#include <csignal>

namespace tessival::cli {

// While it lives, Ctrl-C does what the progress window's Stop button does: the run's workers
// finish the item they are on and end, and the state is saved as after a complete run.
class RunInterrupt final {
public:
    RunInterrupt();
    ~RunInterrupt();
    RunInterrupt(const RunInterrupt&) = delete;
    RunInterrupt& operator=(const RunInterrupt&) = delete;

    const std::atomic<bool>* Flag() const;

private:
    struct sigaction previous_ {};
};

} // namespace tessival::cli
