#pragma once

#include <atomic>
#include <csignal>

namespace tessival::cli {

// While it lives, Ctrl-C does what the progress window's Stop button does: the run abandons
// what is in flight and ends, and the state is saved as after a complete run. A second Ctrl-C
// ends the process at once (exit code 130) without saving.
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
