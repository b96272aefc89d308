/*
 * Takes a named lock in Redis over a blocking connection of its own, and keeps it alive from a
 * background thread. Take connects, selects the database, and sets the key only if it is absent,
 * with this holder's random token and a 60 s expiry. On success a thread renews the expiry every
 * 20 s. Release stops and joins that thread before sending the token-checked delete, so the
 * renewer and the release never use the connection at once; then it frees the connection.
 */
#include "serve/ClusterLock.h"

#include <hiredis/hiredis.h>
#include <random>

namespace tessival::serve {

namespace {

using namespace std::chrono_literals;

// A holder renews every third of this; one that died frees the lock after it.
constexpr auto kHeldFor = 60s;
// Two seconds, both for connecting and for each blocking command.
constexpr timeval kTimeout{2, 0};

// Only the holder's token may renew or release.
constexpr const char* kRenewScript =
    "if redis.call('get', KEYS[1]) == ARGV[1] then "
    "return redis.call('pexpire', KEYS[1], ARGV[2]) else return 0 end";
constexpr const char* kReleaseScript =
    "if redis.call('get', KEYS[1]) == ARGV[1] then return redis.call('del', KEYS[1]) "
    "else return 0 end";

// Four random draws written as decimal text, one after another.
std::string RandomToken()
{
    std::random_device device;
    std::string token;
    for (int i = 0; i < 4; ++i)
        token += std::to_string(device());
    return token;
}

std::string HeldMs()
{
    return std::to_string(std::chrono::milliseconds(kHeldFor).count());
}

} // namespace

ClusterLock::ClusterLock(ClusterUrl url, std::string name)
    : url_(std::move(url))
    , key_("tessival:lock:" + std::move(name))
    , token_(RandomToken())
{
}

ClusterLock::~ClusterLock()
{
    Release();
}

ClusterLock::Result ClusterLock::Take(std::string& error)
{
    context_ = redisConnectWithTimeout(url_.host.c_str(), url_.port, kTimeout);
    // context_ is kept even on a failed Take; Release, run by the destructor too, frees it.
    if (!context_ || context_->err) {
        error = context_ ? context_->errstr : "out of memory";
        return Result::Unreachable;
    }
    redisSetTimeout(context_, kTimeout);
    if (url_.db != 0) {
        auto* selected = static_cast<redisReply*>(redisCommand(context_, "SELECT %u", url_.db));
        const bool ok = selected && selected->type != REDIS_REPLY_ERROR;
        freeReplyObject(selected);
        if (!ok) {
            error = "cannot select database " + std::to_string(url_.db);
            return Result::Unreachable;
        }
    }
    auto* reply = static_cast<redisReply*>(redisCommand(
        context_, "SET %s %s NX PX %s", key_.c_str(), token_.c_str(), HeldMs().c_str()));
    if (!reply || reply->type == REDIS_REPLY_ERROR) {
        error = reply ? reply->str : context_->errstr;
        freeReplyObject(reply);
        return Result::Unreachable;
    }
    // With NX, a key already present gives a nil reply rather than an OK status, so anything but a
    // status means another holder has it.
    const bool taken = reply->type == REDIS_REPLY_STATUS;
    freeReplyObject(reply);
    if (!taken)
        return Result::Taken;
    renewer_ = std::thread([this] { Renew(); });
    return Result::Held;
}

void ClusterLock::Renew()
{
    std::unique_lock guard(lock_);
    // Waits a third of the hold time, or returns at once once Release sets stop_; a failed renewal
    // is not checked, and the next round tries again.
    while (!wake_.wait_for(guard, kHeldFor / 3, [this] { return stop_; })) {
        freeReplyObject(redisCommand(context_, "EVAL %s 1 %s %s %s", kRenewScript, key_.c_str(),
                                     token_.c_str(), HeldMs().c_str()));
    }
}

void ClusterLock::Release()
{
    if (renewer_.joinable()) {
        {
            const std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        renewer_.join();
        freeReplyObject(redisCommand(context_, "EVAL %s 1 %s %s", kReleaseScript, key_.c_str(),
                                     token_.c_str()));
    }
    if (context_)
        redisFree(context_);
    context_ = nullptr;
}

} // namespace tessival::serve
