#pragma once

#include <atomic>
#include <csignal>

namespace tessival::cli {

// While it lives, SIGTERM asks a serving command to end as Ctrl-C does, so a service manager
// can stop it cleanly.
class TerminateStops final {
public:
    TerminateStops();
    ~TerminateStops();
    TerminateStops(const TerminateStops&) = delete;
    TerminateStops& operator=(const TerminateStops&) = delete;

    bool Asked() const;

private:
    struct sigaction previous_ {};
};

} // namespace tessival::cli
