/*
 * Shares this instance's state with the other instances through Redis, driven by a timer that
 * fires every round. Each round checks first for a stalled reply or a closed connection; while the
 * store is down it tries to reconnect at most once per kReconnectEvery. Otherwise it queues a PING
 * and then the three shares: set-aside upstreams, this instance's totals, and each user's new
 * bytes. Replies arrive later through callbacks that update the pool, totals_ and monthBytes_, so
 * readers see the last round that was heard. While degraded_, request counts and session lookups
 * answer nothing at once, and session moves are not written.
 */
#include "serve/ClusterLink.h"

#include <hiredis/hiredis.h>
#include <memory>
#include <random>

namespace tessival::serve {

namespace {

using namespace std::chrono_literals;

// How often the shared state is renewed and read: a set-aside upstream reaches the other
// instances within about two rounds.
constexpr auto kRound = 250ms;
// A store slower than this is taken as down; requests waiting on it go on with local counts.
constexpr auto kReplyTimeout = 500ms;
// While the store is down, at most one connection attempt per this interval; Connect sets the next
// allowed time before it tries.
constexpr auto kReconnectEvery = 1s;
// Renewed every round by its owner: an instance that dies leaves nothing past these.
constexpr std::int64_t kAsideMs = 5000;
// An instance's hash and its entry in the instances set outlive its last renewal by this much.
constexpr std::int64_t kInstanceMs = 3000;
// A per-minute request counter is kept for two minutes, past the minute it counts.
constexpr std::int64_t kMinuteCountMs = 120000;
// Forty days, renewed each time bytes are added, so a month's byte counter outlasts the longest
// month.
constexpr std::int64_t kMonthBytesMs = 40LL * 24 * 3600 * 1000;

// Wall-clock milliseconds, not the loop's clock: these scores are written by one instance and
// compared by others.
std::int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// 64 random bits from two 32-bit draws, printed as 16 hex digits; the buffer holds those 16 and
// the terminator.
std::string RandomId()
{
    std::random_device device;
    const std::uint64_t value = (std::uint64_t{device()} << 32) | device();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A count from either a non-negative integer reply or a decimal string reply (HMGET returns
// strings); nil, error, negative or null replies give nothing, and a string that is not a number
// reads as 0.
std::optional<std::uint64_t> Integer(const redisReply* reply)
{
    if (reply && reply->type == REDIS_REPLY_INTEGER && reply->integer >= 0)
        return static_cast<std::uint64_t>(reply->integer);
    if (reply && reply->type == REDIS_REPLY_STRING)
        return std::strtoull(reply->str, nullptr, 10);
    return std::nullopt;
}

} // namespace

// Nothing is sent until Start; the id is new for each construction, so a restarted instance shows
// up as a new member.
ClusterLink::ClusterLink(EventLoop& loop, ClusterUrl url, UpstreamPool& pool,
                         const UserCounters& users, std::function<InstanceTotals()> totals, Log log)
    : loop_(loop)
    , url_(std::move(url))
    , pool_(pool)
    , users_(users)
    , instanceTotals_(std::move(totals))
    , log_(std::move(log))
    , id_(RandomId())
    , redis_(loop)
{
}

ClusterLink::~ClusterLink() = default;

// A failed connect goes through Lost; the timer armed here keeps retrying from then on.
void ClusterLink::Start()
{
    Connect();
    tick_.Set(loop_, EventLoop::Clock::now() + kRound);
}

// SELECT is queued without a callback, ahead of every later command on this connection.
void ClusterLink::Connect()
{
    nextConnect_ = EventLoop::Clock::now() + kReconnectEvery;
    std::string error;
    if (!redis_.Connect(url_.host, url_.port, error))
        return Lost(error);
    if (url_.db != 0)
        redis_.Command({"SELECT", std::to_string(url_.db)});
}

// Drops the connection and hands the pool an empty shared set-aside list; told_ keeps the outage
// to one log line until a PING clears it.
void ClusterLink::Lost(const std::string& why)
{
    redis_.Drop();
    degraded_ = true;
    pool_.ShareAside({});
    if (!std::exchange(told_, true) && log_)
        log_("the shared store redis://" + url_.host + ':' + std::to_string(url_.port) +
             " is unreachable (" + why + "); going on with this instance's own state");
}

void ClusterLink::OnTimer()
{
    const auto now = EventLoop::Clock::now();
    // Re-armed before anything else, so every early return below still leaves the next round
    // scheduled.
    tick_.Set(loop_, now + kRound);
    if (const auto oldest = redis_.OldestWaiting(); oldest && now - *oldest > kReplyTimeout)
        Lost("no answer in time");
    // The outage is marked only once; reconnecting waits for nextConnect_.
    if (!redis_.Open()) {
        if (!degraded_)
            Lost("connection lost");
        if (now >= nextConnect_)
            Connect();
        return;
    }
    const std::int64_t nowMs = WallMs();
    // A PING answered ends an outage: the first round after it shares everything again.
    redis_.Command({"PING"}, [this](const redisReply* reply) {
        // Only this reply clears degraded_: after a reconnect, counts and lookups still answer
        // nothing until a PING comes back.
        if (reply && reply->type != REDIS_REPLY_ERROR && degraded_) {
            degraded_ = false;
            if (std::exchange(told_, false) && log_)
                log_("the shared store is reachable again");
        }
    });
    ShareAside(nowMs);
    ShareTotals(nowMs);
    ShareBytes();
}

// Each own set-aside upstream is scored now + kAsideMs: written at nowMs 1000 it scores 6000, and
// the round at 6000 removes it unless renewed. Ones no longer set aside are removed at once rather
// than left to expire.
void ClusterLink::ShareAside(std::int64_t nowMs)
{
    const std::string key = Key("aside");
    std::unordered_set<std::string> own;
    for (const auto& [index, entry] : pool_.SetAsideEntries())
        own.insert(AddressPortTypeText(entry));
    std::vector<std::string> add = {"ZADD", key};
    for (const std::string& id : own) {
        add.push_back(std::to_string(nowMs + kAsideMs));
        add.push_back(id);
    }
    // Only when at least one member follows the key, since Redis rejects a ZADD with its key
    // alone.
    if (add.size() > 2)
        redis_.Command(add);
    std::vector<std::string> back = {"ZREM", key};
    for (const std::string& id : ownAside_) {
        if (!own.count(id))
            back.push_back(id);
    }
    if (back.size() > 2)
        redis_.Command(back);
    ownAside_ = std::move(own);
    // Clears every instance's stale members; the whole key expires if no instance renews it for 10
    // s.
    redis_.Command({"ZREMRANGEBYSCORE", key, "-inf", std::to_string(nowMs)});
    redis_.Command({"PEXPIRE", key, std::to_string(2 * kAsideMs)});
    // Reads the union over all instances after this instance's own writes; a pool entry counts as
    // set aside when its AddressPortTypeText is among the members, with the pool's size taken when
    // the reply arrives.
    redis_.Command({"ZRANGEBYSCORE", key, std::to_string(nowMs), "+inf"},
                   [this](const redisReply* reply) {
                       if (!reply || reply->type != REDIS_REPLY_ARRAY)
                           return;
                       std::unordered_set<std::string> shared;
                       for (std::size_t i = 0; i < reply->elements; ++i) {
                           if (reply->element[i]->type == REDIS_REPLY_STRING)
                               shared.emplace(reply->element[i]->str, reply->element[i]->len);
                       }
                       std::vector<bool> aside(pool_.Size());
                       for (std::size_t i = 0; i < aside.size(); ++i)
                           aside[i] = shared.count(AddressPortTypeText(pool_.Entry(i))) > 0;
                       pool_.ShareAside(std::move(aside));
                   });
}

// Writes this instance's counts into its own hash and lists its id in a sorted set scored by
// expiry, then sums the hashes of every id still listed.
void ClusterLink::ShareTotals(std::int64_t nowMs)
{
    const InstanceTotals mine = instanceTotals_();
    const std::string instance = Key("instance:" + id_);
    const std::string instances = Key("instances");
    redis_.Command({"HSET", instance, "served", std::to_string(mine.served), "failed",
                    std::to_string(mine.failed), "limited", std::to_string(mine.limited), "open",
                    std::to_string(mine.open)});
    redis_.Command({"PEXPIRE", instance, std::to_string(kInstanceMs)});
    redis_.Command({"ZADD", instances, std::to_string(nowMs + kInstanceMs), id_});
    redis_.Command({"ZREMRANGEBYSCORE", instances, "-inf", std::to_string(nowMs)});
    redis_.Command({"PEXPIRE", instances, std::to_string(kInstanceMs)});
    redis_.Command(
        {"ZRANGEBYSCORE", instances, std::to_string(nowMs), "+inf"},
        [this](const redisReply* reply) {
            if (!reply || reply->type != REDIS_REPLY_ARRAY)
                return;
            // Every HMGET reply adds into one shared sum, and the last to arrive, counted down by
            // `left`, publishes it. With no live ids the loop sends nothing and totals_ keeps its
            // old value; a listed id whose hash expired adds zeros.
            auto sum = std::make_shared<ClusterTotals>();
            auto left = std::make_shared<std::size_t>(reply->elements);
            sum->instances = reply->elements;
            for (std::size_t i = 0; i < reply->elements; ++i) {
                const std::string id(reply->element[i]->str, reply->element[i]->len);
                redis_.Command(
                    {"HMGET", Key("instance:" + id), "served", "failed", "limited", "open"},
                    [this, sum, left](const redisReply* values) {
                        if (values && values->type == REDIS_REPLY_ARRAY && values->elements == 4) {
                            sum->served += Integer(values->element[0]).value_or(0);
                            sum->failed += Integer(values->element[1]).value_or(0);
                            sum->limited += Integer(values->element[2]).value_or(0);
                            sum->open += Integer(values->element[3]).value_or(0);
                        }
                        if (--*left == 0)
                            totals_ = *sum;
                    });
            }
        });
}

// Adds only what was counted here since the last round, with INCRBY, so instances add up instead
// of overwriting: counts.bytes 500 with 200 already shared sends 300. The reply is the month's sum
// across instances.
void ClusterLink::ShareBytes()
{
    const std::int64_t month = MonthOf(UserCounters::WallClock::now());
    for (const auto& [user, counts] : users_.All()) {
        // A user seen for the first time starts at 0, so its whole count goes out in the first
        // round.
        std::uint64_t& shared = bytesShared_[user];
        if (counts.bytes == shared)
            continue;
        const std::string key = Key("user:" + user + ":bytes:" + std::to_string(month));
        redis_.Command({"INCRBY", key, std::to_string(counts.bytes - shared)},
                       [this, user](const redisReply* reply) {
                           if (const auto total = Integer(reply))
                               monthBytes_[user] = *total;
                       });
        redis_.Command({"PEXPIRE", key, std::to_string(kMonthBytesMs)});
        // Recorded as shared when queued, before any reply.
        shared = counts.bytes;
    }
}

// INCR's reply is the total across instances, this request included. When degraded or the command
// cannot be queued, `done` runs at once with nothing.
void ClusterLink::CountRequest(const std::string& user, std::int64_t minute,
                               std::function<void(std::optional<std::uint64_t>)> done)
{
    const std::string key = Key("user:" + user + ":minute:" + std::to_string(minute));
    if (degraded_ ||
        !redis_.Command({"INCR", key}, [done](const redisReply* reply) { done(Integer(reply)); }))
        return done(std::nullopt);
    // The expiry is set after the increment, so the key exists when PEXPIRE runs.
    redis_.Command({"PEXPIRE", key, std::to_string(kMinuteCountMs)});
}

// Nothing while degraded, even if a total was heard before, and nothing for a user no INCRBY reply
// has reported yet.
std::optional<std::uint64_t> ClusterLink::MonthBytes(const std::string& user) const
{
    if (degraded_)
        return std::nullopt;
    const auto found = monthBytes_.find(user);
    return found == monthBytes_.end() ? std::nullopt : std::optional(found->second);
}

// A missing key or any reply that is not a string gives nothing; degraded or not queued answers at
// once.
void ClusterLink::FindSession(const std::string& key,
                              std::function<void(std::optional<std::string>)> done)
{
    if (degraded_ ||
        !redis_.Command({"GET", Key("session:" + key)}, [done](const redisReply* reply) {
            if (reply && reply->type == REDIS_REPLY_STRING)
                done(std::string(reply->str, reply->len));
            else
                done(std::nullopt);
        }))
        done(std::nullopt);
}

// The key expires with the session's lifetime.
void ClusterLink::SessionMoved(const std::string& key, const std::string& upstream,
                               std::uint32_t lifetimeMs)
{
    if (!degraded_)
        redis_.Command({"SET", Key("session:" + key), upstream, "PX", std::to_string(lifetimeMs)});
}

} // namespace tessival::serve
