#include "app/cli/RunInterrupt.h"

#include <unistd.h>

namespace tessival::cli {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int)
{
    // The first Ctrl-C stops the run and keeps what it did; a second one ends at once.
    if (interrupted.exchange(true))
        ::_exit(130);
}

} // namespace

RunInterrupt::RunInterrupt()
{
    interrupted = false;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
}

RunInterrupt::~RunInterrupt()
{
    sigaction(SIGINT, &previous_, nullptr);
}

const std::atomic<bool>* RunInterrupt::Flag() const
{
    return &interrupted;
}

} // namespace tessival::cli
