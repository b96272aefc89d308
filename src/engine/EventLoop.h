#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace tessival {

// Told when a descriptor it watches is ready. The events are epoll's (EPOLLIN, EPOLLOUT,
// EPOLLERR, EPOLLHUP); a watcher must tolerate a readiness that turns out spurious (a read or
// write that would block), since a descriptor closed and opened again within one round of
// events may still see the old one's report.
class LoopWatcher {
public:
    virtual void OnEvents(int fd, std::uint32_t events) = 0;

protected:
    ~LoopWatcher() = default;
};

class LoopTimer {
public:
    virtual void OnTimer() = 0;

protected:
    ~LoopTimer() = default;
};

class EventLoop;

// One pending wake-up of a LoopTimer; cancelled when it is destroyed or set again.
class Deadline final {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(LoopTimer& owner)
        : owner_(owner)
    {
    }
    ~Deadline() { Cancel(); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    void Set(EventLoop& loop, Clock::time_point when);
    void Cancel();
    bool Armed() const { return loop_ != nullptr; }

private:
    friend class EventLoop;
    LoopTimer& owner_;
    EventLoop* loop_ = nullptr;
    std::multimap<Clock::time_point, Deadline*>::iterator at_;
};

// One thread's wait for many sockets and deadlines at once (epoll). Everything but Wake is
// called from the thread that runs the loop.
class EventLoop final {
public:
    using Clock = Deadline::Clock;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    bool Valid() const { return epoll_ >= 0 && wake_ >= 0; }

    // Watches `fd` for `events` (a descriptor has one watcher; Watch replaces it).
    bool Watch(int fd, std::uint32_t events, LoopWatcher& watcher);
    // Stops watching `fd`; call before closing it.
    void Unwatch(int fd);
    // Stops watching `fd`, closes it and sets it to -1; nothing when it is -1 already.
    void Close(int& fd);

    // Waits at most `longest` for ready descriptors and due deadlines, and hands them out.
    void RunOnce(std::chrono::milliseconds longest);
    // Ends the current or next wait early; from any thread.
    void Wake();

private:
    friend class Deadline;
    void FireDueDeadlines();

    int epoll_ = -1;
    int wake_ = -1;
    std::vector<LoopWatcher*> watchers_; // by descriptor
    std::vector<std::uint32_t> watchedEvents_;
    std::multimap<Clock::time_point, Deadline*> deadlines_;
};

} // namespace tessival
