#pragma once

// The front's users from a users file, one a line:
//   USER:PASSWORD [requests-per-minute=N] [connections=N] [bytes-per-month=N] [types=T,...]
// PASSWORD is a hash HashUserPassword wrote, or the password itself (accepted, and warned
// about). A user name carries no "-": what follows one in a client's name is route words.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessival::serve {

// 0: no limit.
struct UserLimits {
    std::uint64_t requestsPerMinute = 0;
    std::uint64_t connections = 0;
    std::uint64_t bytesPerMonth = 0;
    std::vector<std::string> types{}; // upstream types the user may go through; empty: any

    bool Any() const { return requestsPerMinute || connections || bytesPerMonth; }
};

struct FrontUser {
    std::string name;
    std::string secret; // as the file holds it
    bool hashed = false;
    UserLimits limits;
};

class FrontUsers final {
public:
    // Nothing, with `error` naming the line, when a line is malformed; `warnings` gets a line
    // for each user whose password is written in clear.
    static std::optional<FrontUsers> Parse(std::string_view text, std::string& error,
                                           std::vector<std::string>& warnings);
    static std::optional<FrontUsers> Load(const std::string& path, std::string& error,
                                          std::vector<std::string>& warnings);

    // The user `name` when `password` is theirs; nothing otherwise. A hash is worked out once
    // for each user: a password that passed is remembered (as its digest) for the next time.
    // The loop's thread only.
    const FrontUser* Check(std::string_view name, std::string_view password) const;
    const FrontUser* Find(std::string_view name) const;
    const std::vector<FrontUser>& All() const { return users_; }

private:
    std::vector<FrontUser> users_;
    std::unordered_map<std::string, std::size_t> byName_;
    mutable std::unordered_map<std::string, std::string> passed_; // user: digest of a password
};

// "$pbkdf2-sha512$ITERATIONS$SALT$HASH" (base64) of `password`, with a random salt.
std::string HashUserPassword(std::string_view password);
// Whether `password` is the one `hash` (as HashUserPassword writes it) was made of.
bool MatchesUserHash(std::string_view hash, std::string_view password);
// The users-file line of a user: "NAME:HASH" and the limits as the file writes them.
std::string UserLine(const std::string& name, const std::string& hash, const UserLimits& limits);

} // namespace tessival::serve
