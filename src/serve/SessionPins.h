#pragma once

// The upstream each client session is pinned to, for a while from its first request. Every
// front user has a table of its own, bounded: at the bound the session used the longest ago
// gives up its pin, so a flood of new session IDs keeps the most recent ones sticky and cannot
// unpin another user's sessions.

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace tessival::serve {

class SessionPins final {
public:
    using Clock = std::chrono::steady_clock;

    SessionPins(std::size_t maxPerUser, Clock::duration lifetime);

    // The session's upstream while its pin lasts; a look counts as a use.
    std::optional<std::size_t> Find(const std::string& user, const std::string& session,
                                    Clock::time_point now);
    // Pins the session to `upstream`. A pin that moves keeps its time: the session ends when it
    // was meant to.
    void Pin(const std::string& user, const std::string& session, std::size_t upstream,
             Clock::time_point now);
    void Unpin(const std::string& user, const std::string& session);

    std::size_t Size() const { return pins_.size(); }
    std::size_t SizeOf(const std::string& user) const;

private:
    struct Pinned {
        std::size_t upstream;
        Clock::time_point until;
        std::list<std::string>::iterator used; // in its user's order of use
        std::string user;
    };
    // The user's sessions, the one used the longest ago first.
    using UseOrder = std::list<std::string>;

    void Erase(std::unordered_map<std::string, Pinned>::iterator at);

    std::size_t maxPerUser_;
    Clock::duration lifetime_;
    std::unordered_map<std::string, Pinned> pins_; // by user and session
    std::unordered_map<std::string, UseOrder> users_;
};

} // namespace tessival::serve
