#include "ui/RunStopper.h"

#include "check/CheckRun.h"
#include "ui/JobMonitorWindow.h"

namespace tessival::ui {

bool AnyRunActive()
{
    return JobMonitorWindow::Active() != nullptr || IsCheckRunActive();
}

RunStopper::RunStopper(std::function<void()> then, QObject* parent)
    : QObject(parent)
    , then_(std::move(then))
{
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, [this] {
        if (AnyRunActive())
            return;
        poll_.stop();
        then_();
    });
}

void RunStopper::Stop()
{
    if (JobMonitorWindow* monitor = JobMonitorWindow::Active())
        monitor->RequestStop();
    poll_.start();
}

} // namespace tessival::ui
