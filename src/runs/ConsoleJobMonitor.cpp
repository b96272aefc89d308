/*
 * Keeps a command-line run's counters in atomics that workers bump without a lock. Each worker's
 * line count and last line live under nodesLock_, and the live-worker count lives under closeLock_
 * with a condition variable that ThreadFinished signals. ShowModal waits on it and wakes every
 * redraw interval to turn a set interrupt flag into a stop once and to redraw the progress line.
 * Every write to the stream goes through outputLock_, and an info line first erases the progress
 * line so the two never mix.
 */
#include "runs/ConsoleJobMonitor.h"

#include <cstdio>
#include <ostream>

namespace tessival {

namespace {

// The wait in ShowModal times out this often, so Ctrl-C and redraws are handled within about 200
// ms even when no worker finishes.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

} // namespace

ConsoleJobMonitor::ConsoleJobMonitor(std::ostream& out, bool verbose, bool liveLine)
    : out_(out)
    , verbose_(verbose)
    , liveLine_(liveLine)
{
}

void ConsoleJobMonitor::RequestStop()
{
    // Only sets the flag: workers see it through IsStopRequested, and no stopping line is printed
    // for it.
    stop_ = true;
}

bool ConsoleJobMonitor::Closed() const
{
    const std::lock_guard guard(closeLock_);
    return isClosed_;
}

std::size_t ConsoleJobMonitor::ThreadLineCount(int threadIndex) const
{
    const std::lock_guard guard(nodesLock_);
    if (threadIndex < 0 || static_cast<std::size_t>(threadIndex) >= nodes_.size())
        return 0;
    return nodes_[static_cast<std::size_t>(threadIndex)].lines;
}

std::string ConsoleJobMonitor::LastThreadLine(int threadIndex) const
{
    const std::lock_guard guard(nodesLock_);
    if (threadIndex < 0 || static_cast<std::size_t>(threadIndex) >= nodes_.size())
        return {};
    return nodes_[static_cast<std::size_t>(threadIndex)].last;
}

void ConsoleJobMonitor::SetTitle(const std::string& title)
{
    title_ = title;
}

void ConsoleJobMonitor::SetThreadCount(int count)
{
    {
        const std::lock_guard guard(nodesLock_);
        // Earlier nodes are discarded. A negative count gives no nodes and zero live workers,
        // after which ShowModal returns at once.
        nodes_.assign(count > 0 ? static_cast<std::size_t>(count) : 0, ThreadNode{});
    }
    const std::lock_guard guard(closeLock_);
    liveThreads_ = count > 0 ? count : 0;
}

void ConsoleJobMonitor::SetRange(std::uint64_t low, std::uint64_t high)
{
    low_ = low;
    high_ = high;
    // The elapsed time and rate in the progress line count from here, not from construction.
    start_ = std::chrono::steady_clock::now();
}

void ConsoleJobMonitor::ShowModal()
{
    std::unique_lock guard(closeLock_);
    // With no worker nothing would ever close the monitor.
    while (!isClosed_ && liveThreads_ > 0) {
        closed_.wait_for(guard, kRedrawInterval);
        // exchange makes the stopping line print once, however many rounds see the flag.
        // closeLock_ is dropped first because TellStopping takes outputLock_, so here the two are
        // never held together.
        if (interrupt_ && interrupt_->load() && !stop_.exchange(true)) {
            guard.unlock();
            TellStopping();
            guard.lock();
        }
        // Skipped once closed, since the final draw follows after the loop.
        if (liveLine_ && !isClosed_) {
            guard.unlock();
            {
                const std::lock_guard output(outputLock_);
                DrawProgress();
            }
            guard.lock();
        }
    }
    guard.unlock();
    // The workers may have seen Ctrl-C and ended before the wait above did.
    if (interrupt_ && interrupt_->load() && !stop_.exchange(true))
        TellStopping();
    if (liveLine_) {
        const std::lock_guard output(outputLock_);
        DrawProgress();
        out_ << '\n';
        // After the newline the last progress line stays on screen; clearing the flag keeps a
        // later ClearProgress from erasing it.
        progressShown_ = false;
        out_.flush();
    }
}

void ConsoleJobMonitor::TellStopping()
{
    const std::lock_guard output(outputLock_);
    ClearProgress();
    out_ << "stopping: what is in flight is abandoned, what is done is kept\n";
    out_.flush();
}

bool ConsoleJobMonitor::AddThreadLine(int threadIndex, const std::string& text)
{
    const std::lock_guard guard(nodesLock_);
    if (threadIndex < 0 || static_cast<std::size_t>(threadIndex) >= nodes_.size())
        return false;
    ThreadNode& node = nodes_[static_cast<std::size_t>(threadIndex)];
    ++node.lines;
    node.last = text;
    return true;
}

bool ConsoleJobMonitor::AddInfoLine(const std::string& text)
{
    // Info lines are dropped when not verbose but still reported as handled.
    if (!verbose_)
        return true;
    const std::lock_guard output(outputLock_);
    // Erases the progress line so the text starts at the beginning of the line; the next redraw
    // puts the progress back below it.
    ClearProgress();
    out_ << text << '\n';
    out_.flush();
    return true;
}

bool ConsoleJobMonitor::StepCompleted(std::uint32_t steps)
{
    // Only the counter changes; the progress line shows it at its next redraw.
    completed_ += steps;
    return true;
}

bool ConsoleJobMonitor::StepSuccess(std::uint32_t steps)
{
    succeeded_ += steps;
    return true;
}

bool ConsoleJobMonitor::StepFailed(std::uint32_t steps)
{
    failed_ += steps;
    return true;
}

bool ConsoleJobMonitor::ThreadFinished()
{
    const std::lock_guard guard(closeLock_);
    // Calls beyond the announced workers must neither close twice nor count below zero.
    if (liveThreads_ == 0)
        return true;
    // The last worker's call wakes ShowModal at once rather than at its next timeout.
    if (--liveThreads_ == 0) {
        isClosed_ = true;
        closed_.notify_all();
    }
    return true;
}

std::string ConsoleJobMonitor::ProgressText() const
{
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::uint64_t done = completed_;
    // Example: 500 completed after 10 s gives 50.0/s, and the total shown is high_ minus low_.
    // Text past 255 characters, as with a long title, is cut off by snprintf.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s: %llu/%llu completed, %llu success, %llu failed, %.1f s, %.1f/s",
                  title_.c_str(), static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(high_ - low_),
                  static_cast<unsigned long long>(succeeded_.load()),
                  static_cast<unsigned long long>(failed_.load()), seconds, rate);
    return text;
}

void ConsoleJobMonitor::DrawProgress()
{
    // Carriage return, the line, then erase what a longer earlier line left behind.
    out_ << '\r' << ProgressText() << "\x1b[K";
    out_.flush();
    progressShown_ = true;
}

void ConsoleJobMonitor::ClearProgress()
{
    // When no line has been drawn since the last clear, the output is left untouched.
    if (!progressShown_)
        return;
    out_ << "\r\x1b[K";
    progressShown_ = false;
}

} // namespace tessival
