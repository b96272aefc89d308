/*
 * Bridges hiredis' asynchronous client onto the EventLoop. hiredis' add and delete hooks for
 * reading and writing become watched epoll events, and loop events are handed back to hiredis'
 * read and write handlers. Each command carries a heap-allocated Waiting record through to
 * OnReply. sent_ keeps one send time per outstanding command, in send order, and each reply pops
 * one. Lost is the one place that forgets the context and socket; it is reached from a failed
 * connect, a disconnect, hiredis' cleanup, or Drop.
 */
#include "serve/RedisConnection.h"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>
#include <sys/epoll.h>

namespace tessival::serve {

struct RedisConnection::Waiting {
    RedisConnection* connection;
    Done done;
};

RedisConnection::RedisConnection(EventLoop& loop)
    : loop_(loop)
{
}

RedisConnection::~RedisConnection()
{
    // Set before Drop so that the null replies delivered by the free are not passed to callbacks
    // whose owners are going away.
    closing_ = true;
    Drop();
}

bool RedisConnection::Connect(const std::string& host, std::uint16_t port, std::string& error)
{
    // Reconnecting first frees the old context, so its waiting commands end before the new socket
    // is watched.
    Drop();
    redisAsyncContext* context = redisAsyncConnect(host.c_str(), port);
    if (!context || context->err) {
        error = context ? context->errstr : "out of memory";
        if (context)
            redisAsyncFree(context);
        return false;
    }
    context_ = context;
    fd_ = context->c.fd;
    events_ = 0;
    answered_ = false;
    context->ev.data = this;
    context->ev.addRead = [](void* self) {
        static_cast<RedisConnection*>(self)->Want(EPOLLIN, true);
    };
    context->ev.delRead = [](void* self) {
        static_cast<RedisConnection*>(self)->Want(EPOLLIN, false);
    };
    context->ev.addWrite = [](void* self) {
        static_cast<RedisConnection*>(self)->Want(EPOLLOUT, true);
    };
    context->ev.delWrite = [](void* self) {
        static_cast<RedisConnection*>(self)->Want(EPOLLOUT, false);
    };
    context->ev.cleanup = [](void* self) { static_cast<RedisConnection*>(self)->Lost(); };
    redisAsyncSetConnectCallback(context, &RedisConnection::OnConnect);
    redisAsyncSetDisconnectCallback(context, &RedisConnection::OnDisconnect);
    // hiredis asks for writability itself once a command is queued; until then the connect's
    // completion shows as writable too.
    Want(EPOLLOUT, true);
    return true;
}

void RedisConnection::Want(std::uint32_t event, bool on)
{
    events_ = on ? (events_ | event) : (events_ & ~event);
    if (fd_ < 0)
        return;
    // The full mask is registered again each time: clearing EPOLLOUT from IN|OUT leaves IN alone
    // watched, and clearing the last bit unwatches the socket.
    if (events_ == 0)
        loop_.Unwatch(fd_);
    else
        loop_.Watch(fd_, events_, *this);
}

void RedisConnection::Lost()
{
    if (fd_ >= 0)
        loop_.Unwatch(fd_);
    fd_ = -1;
    events_ = 0;
    context_ = nullptr;
}

void RedisConnection::OnEvents(int, std::uint32_t events)
{
    // Errors and hang-ups go through the read handler, where hiredis notices a closed socket.
    // context_ is checked again before writing because the read can end in Lost.
    if (context_ && (events & (EPOLLIN | EPOLLERR | EPOLLHUP)))
        redisAsyncHandleRead(context_);
    if (context_ && (events & EPOLLOUT))
        redisAsyncHandleWrite(context_);
}

void RedisConnection::OnConnect(const redisAsyncContext* context, int status)
{
    auto* self = static_cast<RedisConnection*>(context->ev.data);
    // hiredis frees a context whose connect failed once this returns.
    if (status != REDIS_OK && self)
        self->Lost();
}

void RedisConnection::OnDisconnect(const redisAsyncContext* context, int)
{
    if (auto* self = static_cast<RedisConnection*>(context->ev.data))
        self->Lost();
}

void RedisConnection::OnReply(redisAsyncContext*, void* reply, void* data)
{
    auto* waiting = static_cast<Waiting*>(data);
    RedisConnection* self = waiting->connection;
    // Replies arrive in send order, so the time at the front belongs to this reply.
    if (!self->sent_.empty())
        self->sent_.pop_front();
    if (reply)
        self->answered_ = true;
    if (waiting->done && !self->closing_)
        waiting->done(static_cast<const redisReply*>(reply));
    delete waiting;
}

bool RedisConnection::Command(const std::vector<std::string>& words, Done done)
{
    if (!context_)
        return false;
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const std::string& word : words) {
        argv.push_back(word.data());
        lengths.push_back(word.size());
    }
    auto* waiting = new Waiting{this, std::move(done)};
    if (redisAsyncCommandArgv(context_, &RedisConnection::OnReply, waiting,
                              static_cast<int>(argv.size()), argv.data(),
                              lengths.data()) != REDIS_OK) {
        delete waiting;
        return false;
    }
    // The time is recorded only once hiredis has accepted the command, which keeps sent_
    // one-to-one with the pending callbacks.
    sent_.push_back(EventLoop::Clock::now());
    return true;
}

void RedisConnection::Drop()
{
    if (!context_)
        return;
    redisAsyncContext* context = context_;
    // Every waiting command's callback runs inside the free, told null.
    redisAsyncFree(context);
    // Lost may already have run from hiredis' cleanup; a second call is harmless, since it only
    // unwatches while fd_ is set.
    Lost();
    sent_.clear();
}

std::optional<EventLoop::Clock::time_point> RedisConnection::OldestWaiting() const
{
    if (sent_.empty())
        return std::nullopt;
    return sent_.front();
}

} // namespace tessival::serve
