/*
 * Waits with epoll on registered descriptors and keeps deadlines in a multimap ordered by time.
 * Each Deadline holds its own iterator, so Cancel erases it directly. Watchers are indexed by
 * descriptor number, and watchedEvents_ sits alongside so that a repeated Watch with the same mask
 * skips epoll_ctl. RunOnce fires due deadlines, sleeps until the earliest deadline or `longest`,
 * dispatches ready descriptors and then fires deadlines again. An eventfd registered at
 * construction lets Wake interrupt the sleep from another thread.
 */
#include "engine/EventLoop.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tessival {

// Cancel comes first because a Deadline is in the map at most once, and at_ must point at its
// current entry.
void Deadline::Set(EventLoop& loop, Clock::time_point when)
{
    Cancel();
    loop_ = &loop;
    at_ = loop.deadlines_.emplace(when, this);
}

void Deadline::Cancel()
{
    if (!loop_)
        return;
    loop_->deadlines_.erase(at_);
    loop_ = nullptr;
}

EventLoop::EventLoop()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC))
    , wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (epoll_ >= 0 && wake_ >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wake_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    }
}

// Each Cancel erases the front entry, so this loop ends, and no remaining Deadline still points at
// this loop.
EventLoop::~EventLoop()
{
    while (!deadlines_.empty())
        deadlines_.begin()->second->Cancel();
    if (wake_ >= 0)
        ::close(wake_);
    if (epoll_ >= 0)
        ::close(epoll_);
}

bool EventLoop::Watch(int fd, std::uint32_t events, LoopWatcher& watcher)
{
    if (fd < 0)
        return false;
    const auto index = static_cast<std::size_t>(fd);
    if (index >= watchers_.size()) {
        // The vectors grow to cover the descriptor and at least double. For example, fd 9 with
        // size 4 gives 10, and fd 5 with size 4 gives 8.
        watchers_.resize(std::max(index + 1, 2 * watchers_.size()), nullptr);
        watchedEvents_.resize(watchers_.size(), 0);
    }
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    const bool known = watchers_[index] != nullptr;
    // With an unchanged mask only the watcher pointer is replaced, and no system call is made.
    if (known && watchedEvents_[index] == events) {
        watchers_[index] = &watcher;
        return true;
    }
    if (::epoll_ctl(epoll_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0)
        return false;
    watchers_[index] = &watcher;
    watchedEvents_[index] = events;
    return true;
}

void EventLoop::Unwatch(int fd)
{
    const auto index = static_cast<std::size_t>(fd);
    if (fd < 0 || index >= watchers_.size() || !watchers_[index])
        return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    watchers_[index] = nullptr;
    watchedEvents_[index] = 0;
}

void EventLoop::Close(int& fd)
{
    if (fd < 0)
        return;
    Unwatch(fd);
    ::close(fd);
    fd = -1;
}

void EventLoop::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void EventLoop::FireDueDeadlines()
{
    const auto now = Clock::now();
    // One at a time: a deadline's owner may cancel or set others, including the next one.
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        Deadline* due = deadlines_.begin()->second;
        // The entry is erased and the Deadline disarmed before OnTimer, so the owner may Set the
        // same Deadline again inside its callback.
        deadlines_.erase(deadlines_.begin());
        due->loop_ = nullptr;
        due->owner_.OnTimer();
    }
}

void EventLoop::RunOnce(std::chrono::milliseconds longest)
{
    FireDueDeadlines();
    auto wait = longest;
    if (!deadlines_.empty()) {
        // The time left is rounded up so the wait does not end just short of the deadline and
        // spin. It is then clamped to 0..longest; for example, 2.3 ms left gives a 3 ms wait.
        const auto untilNext =
            std::chrono::ceil<std::chrono::milliseconds>(deadlines_.begin()->first - Clock::now());
        wait = std::clamp(untilNext, std::chrono::milliseconds(0), longest);
    }
    std::array<epoll_event, 512> ready{};
    const int count = ::epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()),
                                   static_cast<int>(wait.count()));
    for (int i = 0; i < count; ++i) {
        const int fd = ready[static_cast<std::size_t>(i)].data.fd;
        if (fd == wake_) {
            std::uint64_t drained = 0;
            // Reading resets the eventfd counter, so it does not keep waking every later wait.
            [[maybe_unused]] const auto got = ::read(wake_, &drained, sizeof drained);
            continue;
        }
        // A watcher earlier in this round may have removed this one.
        const auto index = static_cast<std::size_t>(fd);
        if (index < watchers_.size() && watchers_[index])
            watchers_[index]->OnEvents(fd, ready[static_cast<std::size_t>(i)].events);
    }
    FireDueDeadlines();
}

} // namespace tessival
