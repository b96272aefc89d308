#pragma once

#include <QObject>

class QSocketNotifier;

namespace tessival::ui {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the user-interface thread (self-pipe), so
// that ending the program by a signal runs the same close sequence as the close box.
class SignalBridge final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignalBridge)

public:
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override;

    bool IsInstalled() const { return notifier_ != nullptr; }

signals:
    void TerminationRequested(int signalNumber);

private:
    void OnReadable();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tessival::ui
