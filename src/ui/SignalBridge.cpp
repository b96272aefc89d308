/*
 * Routes the termination signals into the Qt event loop through a self-pipe. The handler only
 * writes the signal number as one byte into the pipe. A socket notifier on the pipe's read end
 * wakes the user-interface thread, which drains the pipe and emits one `TerminationRequested` per
 * byte.
 */
#include "ui/SignalBridge.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tessival::ui {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int pipeFds[2] = {-1, -1};

void OnSignal(int signalNumber)
{
    // Only async-signal-safe calls here.
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

SignalBridge::SignalBridge(QObject* parent)
    : QObject(parent)
{
    // The pipe ends are shared at file scope, so a second bridge created while one is installed
    // installs nothing. Non-blocking ends keep the handler from blocking on a full pipe and let
    // the read loop stop once the pipe is empty.
    if (pipeFds[0] != -1 || ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalBridge::OnReadable);

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // SIGHUP: the terminal or the session that started the program went away.
    for (int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

SignalBridge::~SignalBridge()
{
    if (notifier_ == nullptr)
        return;
    for (int signalNumber : kSignals)
        std::signal(signalNumber, SIG_DFL);
    delete notifier_;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void SignalBridge::OnReadable()
{
    unsigned char byte = 0;
    // Signals that arrived before this runs have left several bytes, so each is emitted in the
    // order received.
    while (::read(pipeFds[0], &byte, 1) == 1)
        emit TerminationRequested(byte);
}

} // namespace tessival::ui
