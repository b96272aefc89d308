#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace tessival {
class RunGate;
}

namespace tessival::ui {

// Asks the run in progress to stop and calls `then` once no run is active any more. Runs end
// on their own schedule, so it looks again every tenth of a second instead of blocking.
class RunStopper final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunStopper)

public:
    RunStopper(RunGate& runs, std::function<void()> then, QObject* parent);

    void Stop();

private:
    RunGate& runs_;
    std::function<void()> then_;
    QTimer poll_;
};

} // namespace tessival::ui
