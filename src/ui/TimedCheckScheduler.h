#pragma once

#include "core/ProxyServer.h"
#include "system/TimedCheck.h"

#include <QObject>
#include <QTimer>
#include <functional>

namespace tessival::ui {

// Drives the timed check's period with a one-shot timer: armed for the period's next wait, and
// at each deadline the tick rule decides whether `showAndCheck` runs a check over its filter.
class TimedCheckScheduler final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TimedCheckScheduler)

public:
    TimedCheckScheduler(const GeneralOptions& options, std::function<bool()> anyRunActive,
                        std::function<void(ProxyFilter)> showAndCheck, QObject* parent);

    // The period itself, which the options dialog starts and stops.
    TimedCheckTimer& Period() { return period_; }

    // Starts the period as the settings file asks, then arms the timer.
    void StartFromSettings();
    // Arms the timer for the period's next wait, or stops it when the period is not running.
    void Arm();
    void Stop() { timer_.stop(); }

private:
    void OnTimeout();

    const GeneralOptions& options_;
    std::function<bool()> anyRunActive_;
    std::function<void(ProxyFilter)> showAndCheck_;
    TimedCheckTimer period_;
    QTimer timer_;
};

} // namespace tessival::ui
