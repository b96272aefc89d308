#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace tessival {

// Whether a check, download or scan run is in progress on one program state, and how to ask it
// to stop. Every run holds it while it lasts, so that a timer, a command from another process or
// a closing window can see the run and never starts a second one.
class RunGate final {
public:
    // Holds the gate for one run; Held() is false when another run already holds it.
    class Pass final {
    public:
        // `stop`: what the run's Stop button does; called from any thread.
        Pass(RunGate& gate, std::function<void()> stop)
            : gate_(gate)
            , held_(!gate.active_.exchange(true))
        {
            if (held_) {
                const std::lock_guard guard(gate_.lock_);
                gate_.stop_ = std::move(stop);
            }
        }
        ~Pass()
        {
            if (!held_)
                return;
            {
                const std::lock_guard guard(gate_.lock_);
                gate_.stop_ = nullptr;
            }
            gate_.active_ = false;
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        bool Held() const { return held_; }

    private:
        RunGate& gate_;
        bool held_;
    };

    bool Active() const { return active_; }

    // Asks the run in progress, if any, to stop.
    void RequestStop()
    {
        const std::lock_guard guard(lock_);
        if (stop_)
            stop_();
    }

private:
    std::atomic<bool> active_{false};
    std::mutex lock_;
    std::function<void()> stop_;
};

} // namespace tessival
