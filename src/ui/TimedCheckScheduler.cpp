/*
 * Drives the timed check with a single-shot timer that is always re-armed from `period_` after
 * each timeout. It therefore follows a period that the options dialog starts or stops. The timeout
 * rechecks `Due` before asking the tick rule whether to run `showAndCheck`.
 */
#include "ui/TimedCheckScheduler.h"

#include "core/Options.h"

namespace tessival::ui {

TimedCheckScheduler::TimedCheckScheduler(const GeneralOptions& options,
                                         std::function<bool()> anyRunActive,
                                         std::function<void(ProxyFilter)> showAndCheck,
                                         QObject* parent)
    : QObject(parent)
    , options_(options)
    , anyRunActive_(std::move(anyRunActive))
    , showAndCheck_(std::move(showAndCheck))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TimedCheckScheduler::OnTimeout);
}

void TimedCheckScheduler::StartFromSettings()
{
    StartTimedCheckFromSettings(period_, options_, TimedCheckNow());
    Arm();
}

void TimedCheckScheduler::Arm()
{
    if (!period_.IsRunning()) {
        timer_.stop();
        return;
    }
    // `NextWait`'s count is passed as the timer's interval in milliseconds.
    timer_.start(static_cast<int>(period_.NextWait(TimedCheckNow()).count()));
}

void TimedCheckScheduler::OnTimeout()
{
    // A timeout that is not yet due, for example after the period changed, just re-arms without
    // deciding a tick.
    if (period_.Due(TimedCheckNow())) {
        const TimedCheckTick tick = DecideTimedCheck(options_, anyRunActive_());
        if (tick.showAndCheck)
            showAndCheck_(tick.filter);
    }
    Arm();
}

} // namespace tessival::ui
