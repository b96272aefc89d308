/*
 * Asks `RunGate` to stop and starts a 100 ms poll; the first tick that finds no run active stops
 * the timer and calls `then` once.
 */
#include "ui/RunStopper.h"

#include "core/RunGate.h"

namespace tessival::ui {

RunStopper::RunStopper(RunGate& runs, std::function<void()> then, QObject* parent)
    : QObject(parent)
    , runs_(runs)
    , then_(std::move(then))
{
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, [this] {
        if (runs_.Active())
            return;
        poll_.stop();
        then_();
    });
}

void RunStopper::Stop()
{
    runs_.RequestStop();
    poll_.start();
}

} // namespace tessival::ui
