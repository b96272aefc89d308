#pragma once

#include "core/ProxyServer.h"
#include "store/KeyRuns.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tessival {

class StoreDatabase;

// Key numbers (StoreDatabase::KeyNumber) of entries handed over one at a time, worked out on a
// second thread while the caller goes on: a salted SHA-256 for each of a million imported
// entries takes longer than reading them. A caller that gets ahead by many batches hashes one
// itself, so neither side waits and queued entries stay few.
class KeyHashing final {
public:
    explicit KeyHashing(const StoreDatabase& store);
    ~KeyHashing();
    KeyHashing(const KeyHashing&) = delete;
    KeyHashing& operator=(const KeyHashing&) = delete;

    void Add(const ProxyServer& entry);
    // The keys of every entry handed over since the last call, in no order.
    KeyNumbers Take();

private:
    using Batch = std::vector<ProxyServer>;

    void HandOver();
    void Hash(const Batch& batch, KeyNumbers& keys) const;
    void Run();

    const StoreDatabase& store_;
    Batch batch_;
    KeyNumbers ownKeys_; // the caller's, of the batches it hashed itself
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    // Batches hashed, kept for the next ones: a fresh batch of a few hundred kilobytes would
    // come from fresh pages, each faulted in.
    std::vector<Batch> spare_;
    KeyNumbers keys_;      // the thread's
    bool working_ = false; // the thread holds a batch
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tessival
