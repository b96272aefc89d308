#include "app/cli/TerminateStops.h"

namespace tessival::cli {

namespace {

std::atomic<bool> terminated{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnTerminate(int)
{
    terminated.store(true);
}

} // namespace

TerminateStops::TerminateStops()
{
    terminated = false;
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &previous_);
}

TerminateStops::~TerminateStops()
{
    sigaction(SIGTERM, &previous_, nullptr);
}

bool TerminateStops::Asked() const
{
    return terminated.load();
}

} // namespace tessival::cli
