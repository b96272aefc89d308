#include "store/KeyHashing.h"

#include "store/StoreDatabase.h"

namespace tessival {

namespace {

constexpr std::size_t kBatchSize = 2048;
// Queued beyond this many batches, the caller hashes its next one itself.
constexpr std::size_t kMostQueued = 4;

} // namespace

KeyHashing::KeyHashing(const StoreDatabase& store)
    : store_(store)
{
    batch_.reserve(kBatchSize);
}

KeyHashing::~KeyHashing()
{
    {
        const std::lock_guard guard(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void KeyHashing::Add(const ProxyServer& entry)
{
    batch_.push_back(entry);
    if (batch_.size() == kBatchSize)
        HandOver();
}

void KeyHashing::Hash(const Batch& batch, KeyNumbers& keys) const
{
    for (const ProxyServer& entry : batch)
        keys.push_back(static_cast<std::uint64_t>(store_.KeyNumber(entry)));
}

void KeyHashing::HandOver()
{
    // One core only: a thread would take turns with its caller, not work beside it.
    if (std::thread::hardware_concurrency() < 2) {
        Hash(batch_, ownKeys_);
        batch_.clear();
        return;
    }
    {
        std::unique_lock lock(mutex_);
        if (queue_.size() < kMostQueued) {
            queue_.push_back(std::move(batch_));
            batch_ = Batch();
            if (!spare_.empty()) {
                batch_ = std::move(spare_.back());
                spare_.pop_back();
            }
            lock.unlock();
            changed_.notify_all();
            if (!thread_.joinable())
                thread_ = std::thread([this] { Run(); });
            batch_.reserve(kBatchSize);
            return;
        }
    }
    Hash(batch_, ownKeys_);
    batch_.clear();
}

void KeyHashing::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        if (queue_.empty())
            return;
        Batch batch = std::move(queue_.front());
        queue_.pop_front();
        working_ = true;
        lock.unlock();
        // Only this thread touches keys_ until it says it is done with the batch.
        Hash(batch, keys_);
        batch.clear();
        lock.lock();
        spare_.push_back(std::move(batch));
        working_ = false;
        changed_.notify_all();
    }
}

KeyNumbers KeyHashing::Take()
{
    // The last, partial batch is the caller's while the thread finishes the queue.
    Hash(batch_, ownKeys_);
    batch_.clear();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !working_; });
    KeyNumbers keys = std::move(keys_);
    keys_ = KeyNumbers();
    keys.insert(keys.end(), ownKeys_.begin(), ownKeys_.end());
    ownKeys_ = KeyNumbers();
    return keys;
}

} // namespace tessival
