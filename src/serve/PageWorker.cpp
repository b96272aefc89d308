#include "serve/PageWorker.h"

#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace tessival::serve {

PageWorker::PageWorker(std::function<void()> finished)
    : finished_(std::move(finished))
    , thread_([this] { Run(); })
{
}

PageWorker::~PageWorker()
{
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    asked_.notify_one();
    thread_.join();
}

void PageWorker::Ask(std::uint64_t id, MakePiece make)
{
    {
        const std::lock_guard guard(lock_);
        queue_.emplace_back(id, std::move(make));
    }
    asked_.notify_one();
}

std::vector<PageWorker::Piece> PageWorker::TakeFinished()
{
    const std::lock_guard guard(lock_);
    return std::exchange(done_, {});
}

void PageWorker::Run()
{
    // The lowest priority: on a busy machine the pages wait, the proxy does not.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    std::unique_lock guard(lock_);
    for (;;) {
        asked_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        auto [id, make] = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        Piece piece{id, {}, false};
        piece.last = make(piece.bytes);
        make = nullptr; // what it holds is let go on this thread, outside the lock
        guard.lock();
        done_.push_back(std::move(piece));
        guard.unlock();
        finished_();
        guard.lock();
    }
}

} // namespace tessival::serve
