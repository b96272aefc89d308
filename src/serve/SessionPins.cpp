/*
 * Each pin is stored under a key built from its user and session, and each user also has a list of
 * those keys, ordered by use. A pin holds its position in that list, so a look or a removal does
 * not have to search. Expiry is lazy: a pin past its `until` is dropped only when Find or Pin
 * meets it, with no timer. Erase is the one place that removes a pin, and it updates both maps
 * together.
 */
#include "serve/SessionPins.h"

namespace tessival::serve {

namespace {

// The user's length first, so no user name and session ID run together into another pair's.
std::string KeyOf(const std::string& user, const std::string& session)
{
    // For example, user "ab" with session "c" gives "2:abc", while user "a" with session "bc"
    // gives "1:abc".
    return std::to_string(user.size()) + ':' + user + session;
}

} // namespace

// A bound of zero is raised to one; at zero, Pin's eviction loop would keep trying to remove the
// front of an empty list.
SessionPins::SessionPins(std::size_t maxPerUser, Clock::duration lifetime)
    : maxPerUser_(maxPerUser == 0 ? 1 : maxPerUser)
    , lifetime_(lifetime)
{
}

std::optional<std::size_t> SessionPins::Find(const std::string& user, const std::string& session,
                                             Clock::time_point now)
{
    const auto found = pins_.find(KeyOf(user, session));
    if (found == pins_.end())
        return std::nullopt;
    // An expired pin counts as absent and is removed here, so a stale upstream is never returned.
    if (now >= found->second.until) {
        Erase(found);
        return std::nullopt;
    }
    UseOrder& order = users_[user];
    // Splicing moves this key's list node to the end, the most recent use, without invalidating
    // the iterator stored in the pin.
    order.splice(order.end(), order, found->second.used);
    return found->second.upstream;
}

void SessionPins::Pin(const std::string& user, const std::string& session, std::size_t upstream,
                      Clock::time_point now)
{
    std::string key = KeyOf(user, session);
    if (const auto found = pins_.find(key); found != pins_.end()) {
        // A live pin is updated where it stands, so its key node and `until` stay the same.
        if (now < found->second.until) {
            found->second.upstream = upstream;
            UseOrder& order = users_[user];
            order.splice(order.end(), order, found->second.used);
            return;
        }
        // An expired pin is removed first, so the session is pinned again from scratch with a full
        // lifetime from `now`.
        Erase(found);
    }
    // Only this user's least recently used pins make room. For example, with a bound of 2 and two
    // pins held, the front one goes before the new one is inserted.
    while (SizeOf(user) >= maxPerUser_)
        Erase(pins_.find(users_[user].front()));
    UseOrder& order = users_[user];
    const auto used = order.insert(order.end(), key);
    pins_.emplace(std::move(key), Pinned{upstream, now + lifetime_, used, user});
}

void SessionPins::Unpin(const std::string& user, const std::string& session)
{
    if (const auto found = pins_.find(KeyOf(user, session)); found != pins_.end())
        Erase(found);
}

std::size_t SessionPins::SizeOf(const std::string& user) const
{
    const auto found = users_.find(user);
    return found == users_.end() ? 0 : found->second.size();
}

void SessionPins::Erase(std::unordered_map<std::string, Pinned>::iterator at)
{
    const auto user = users_.find(at->second.user);
    // The user's entry always exists here, because Pin adds every key to its user's list before
    // storing the pin.
    user->second.erase(at->second.used);
    if (user->second.empty())
        users_.erase(user);
    pins_.erase(at);
}

} // namespace tessival::serve
