#pragma once

// One connection to a Redis server driven by the serving loop: hiredis' asynchronous context
// with its socket watched by the EventLoop, so no command ever blocks the loop. Replies come on
// the loop's thread, in the order the commands went.

#include "engine/EventLoop.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct redisAsyncContext;
struct redisReply;

namespace tessival::serve {

class RedisConnection final : private LoopWatcher {
public:
    // The reply, or null when the connection was lost before it came.
    using Done = std::function<void(const redisReply*)>;

    explicit RedisConnection(EventLoop& loop);
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    // Begins connecting (the connection is usable at once: commands wait for it); false with
    // `error` set when it cannot even begin.
    bool Connect(const std::string& host, std::uint16_t port, std::string& error);
    bool Open() const { return context_ != nullptr; }
    // Whether the server has answered since the connection began.
    bool Answered() const { return answered_; }
    // Sends `words` as one command; false when there is no connection.
    bool Command(const std::vector<std::string>& words, Done done = {});
    // Closes the connection; each command still waiting is told null.
    void Drop();
    // When the oldest command still waiting for its reply went; nothing when none waits.
    std::optional<EventLoop::Clock::time_point> OldestWaiting() const;

private:
    struct Waiting;
    void OnEvents(int fd, std::uint32_t events) override;
    void Want(std::uint32_t event, bool on);
    void Lost();
    static void OnReply(redisAsyncContext* context, void* reply, void* data);
    static void OnConnect(const redisAsyncContext* context, int status);
    static void OnDisconnect(const redisAsyncContext* context, int status);

    EventLoop& loop_;
    redisAsyncContext* context_ = nullptr;
    int fd_ = -1;
    std::uint32_t events_ = 0;
    bool answered_ = false;
    bool closing_ = false;
    std::deque<EventLoop::Clock::time_point> sent_;
};

} // namespace tessival::serve
