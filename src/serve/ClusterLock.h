#pragma once

// A lock in the shared store that one machine of several holds at a time (SET NX PX with a
// random token): held while renewed, released by its holder only, and gone on its own soon
// after a holder that died. Blocking: for commands, never for the serving loop.

#include "serve/ServeOptions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct redisContext;

namespace tessival::serve {

class ClusterLock final {
public:
    enum class Result { Held, Taken, Unreachable };

    ClusterLock(ClusterUrl url, std::string name);
    ~ClusterLock(); // releases it
    ClusterLock(const ClusterLock&) = delete;
    ClusterLock& operator=(const ClusterLock&) = delete;

    // Takes the lock, and renews it from a thread of its own until released. Taken: another
    // holds it; Unreachable: `error` says why.
    Result Take(std::string& error);
    void Release();

private:
    void Renew();

    ClusterUrl url_;
    std::string key_;
    std::string token_;
    redisContext* context_ = nullptr;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread renewer_;
};

} // namespace tessival::serve
