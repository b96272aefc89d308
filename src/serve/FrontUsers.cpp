/*
 * Reads a users file in which each line is "name:secret" followed by optional limit words, and
 * checks logins against the users it holds. A secret is either clear text or a PBKDF2-SHA512
 * string in the form HashUserPassword writes and MatchesUserHash reads. Check compares clear
 * secrets directly; for hashed ones it first compares a SHA-256 digest of the password with the
 * digest cached in `passed_` after that user's last successful login, so the slow derivation runs
 * only when that digest differs or none is cached. UserLine writes a line in the form Parse reads
 * back.
 */
#include "serve/FrontUsers.h"

#include "serve/Base64.h"

#include <charconv>
#include <fstream>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sstream>

namespace tessival::serve {

namespace {

// A hashed secret reads "$pbkdf2-sha512$<iterations>$<Base64 salt>$<Base64 hash>".
constexpr std::string_view kHashPrefix = "$pbkdf2-sha512$";
// Worked out once per user and run (see Check), so it can be slow for a guesser.
constexpr unsigned kIterations = 100000;
// A 16-byte random salt and a 64-byte key, the output size of SHA-512.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 64;

std::optional<std::string> Pbkdf2(std::string_view password, std::string_view salt,
                                  unsigned iterations)
{
    // Empty when OpenSSL reports a failure; the sizes and the iteration count are passed as int.
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha512(),
                          static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return std::nullopt;
    return out;
}

std::string Digest(std::string_view password)
{
    // A SHA-256 digest of the password serves only as the key compared in Check, so `passed_`
    // holds digests and not passwords.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(password.data(), password.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

bool Same(std::string_view a, std::string_view b)
{
    // The lengths are compared first; equal lengths are then compared with CRYPTO_memcmp, whose
    // time does not depend on where the bytes differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::uint64_t> Number(std::string_view text)
{
    std::uint64_t value = 0;
    // The whole text must be digits: "", "12x" and "-1" all fail.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::vector<std::string> Split(std::string_view text, char by)
{
    // Empty pieces are dropped: "a,,b," gives {"a","b"} and "" gives nothing.
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find(by, at), text.size());
        if (end > at)
            parts.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// One "name=value" word after the password; false when it is unknown or malformed.
bool TakeLimit(std::string_view word, UserLimits& limits)
{
    // types is a comma list that must not end up empty ("types=" fails); the other names take
    // whole numbers. A repeated name overwrites the earlier value.
    const std::size_t equals = word.find('=');
    if (equals == std::string_view::npos)
        return false;
    const std::string_view name = word.substr(0, equals);
    const std::string_view value = word.substr(equals + 1);
    if (name == "types") {
        limits.types = Split(value, ',');
        return !limits.types.empty();
    }
    const auto number = Number(value);
    if (!number)
        return false;
    if (name == "requests-per-minute")
        limits.requestsPerMinute = *number;
    else if (name == "connections")
        limits.connections = *number;
    else if (name == "bytes-per-month")
        limits.bytesPerMonth = *number;
    else
        return false;
    return true;
}

} // namespace

std::optional<FrontUsers> FrontUsers::Parse(std::string_view text, std::string& error,
                                            std::vector<std::string>& warnings)
{
    // Lines are split on spaces, a CR left by CRLF files is removed, and blank lines or lines
    // whose first word starts with "#" are skipped. The first error stops the parse as "line N:
    // ...". The secret starts after the first colon, so "ann:p:q" has the secret "p:q". A "-" in a
    // name is refused because Admit splits the user from the route words at the first "-". A
    // clear-text password is only a warning. `byName_` stores the index before push_back, so it
    // points at this user in `users_`.
    FrontUsers users;
    std::istringstream lines{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> words = Split(line, ' ');
        if (words.empty() || words[0][0] == '#')
            continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        const std::size_t colon = words[0].find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == words[0].size()) {
            error = where + "not USER:PASSWORD";
            return std::nullopt;
        }
        FrontUser user;
        user.name = words[0].substr(0, colon);
        user.secret = words[0].substr(colon + 1);
        if (user.name.find('-') != std::string::npos) {
            error = where + "a user name cannot hold \"-\" (it begins route words)";
            return std::nullopt;
        }
        if (users.byName_.count(user.name)) {
            error = where + "user " + user.name + " is listed twice";
            return std::nullopt;
        }
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (!TakeLimit(words[i], user.limits)) {
                error = where + "not a limit: " + words[i];
                return std::nullopt;
            }
        }
        user.hashed = user.secret.starts_with(kHashPrefix);
        if (!user.hashed)
            warnings.push_back("user " + user.name +
                               ": the password is written in clear; "
                               "tessival-cli serve-user add writes it hashed");
        users.byName_.emplace(user.name, users.users_.size());
        users.users_.push_back(std::move(user));
    }
    return users;
}

std::optional<FrontUsers> FrontUsers::Load(const std::string& path, std::string& error,
                                           std::vector<std::string>& warnings)
{
    // Read in binary, so any CR reaches Parse, which removes it; a parse error is prefixed with
    // the path.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    auto users = Parse(text.str(), error, warnings);
    if (!users)
        error = path + ": " + error;
    return users;
}

const FrontUser* FrontUsers::Find(std::string_view name) const
{
    // The lookup is exact and case-sensitive.
    const auto found = byName_.find(std::string(name));
    return found == byName_.end() ? nullptr : &users_[found->second];
}

const FrontUser* FrontUsers::Check(std::string_view name, std::string_view password) const
{
    // An unknown user and a wrong clear secret both return nullptr. For a hashed secret, a digest
    // equal to the cached one skips PBKDF2; otherwise the hash is checked and, on success, this
    // password's digest replaces the cached one.
    const FrontUser* user = Find(name);
    if (!user)
        return nullptr;
    if (!user->hashed)
        return Same(user->secret, password) ? user : nullptr;
    const std::string digest = Digest(password);
    if (const auto passed = passed_.find(user->name);
        passed != passed_.end() && Same(passed->second, digest))
        return user;
    if (!MatchesUserHash(user->secret, password))
        return nullptr;
    passed_[user->name] = digest;
    return user;
}

std::string HashUserPassword(std::string_view password)
{
    // A fresh random salt for each call, so the same password hashes differently each time; the
    // iteration count is written into the string so MatchesUserHash can read it back.
    std::string salt(kSaltBytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size()));
    const auto hash = Pbkdf2(password, salt, kIterations);
    return std::string(kHashPrefix) + std::to_string(kIterations) + '$' + Base64Encode(salt) + '$' +
           Base64Encode(hash.value_or(std::string()));
}

bool MatchesUserHash(std::string_view hash, std::string_view password)
{
    // The iteration count comes from the string, so hashes written with other counts still verify,
    // but 0 or more than 10,000,000 is refused to bound the work a line can demand. Split drops
    // empty pieces, so a missing salt or hash leaves fewer than three parts and fails.
    if (!hash.starts_with(kHashPrefix))
        return false;
    const std::vector<std::string> parts = Split(hash.substr(kHashPrefix.size()), '$');
    if (parts.size() != 3)
        return false;
    const auto iterations = Number(parts[0]);
    const auto salt = Base64Decode(parts[1]);
    const auto expected = Base64Decode(parts[2]);
    if (!iterations || *iterations == 0 || *iterations > 10000000 || !salt || !expected)
        return false;
    const auto made = Pbkdf2(password, *salt, static_cast<unsigned>(*iterations));
    return made && Same(*made, *expected);
}

std::string UserLine(const std::string& name, const std::string& hash, const UserLimits& limits)
{
    // Limits of zero are left out, and types are joined with commas, so "ann:<hash> connections=4
    // types=a,b" parses back to the same limits.
    std::string line = name + ':' + hash;
    if (limits.requestsPerMinute)
        line += " requests-per-minute=" + std::to_string(limits.requestsPerMinute);
    if (limits.connections)
        line += " connections=" + std::to_string(limits.connections);
    if (limits.bytesPerMonth)
        line += " bytes-per-month=" + std::to_string(limits.bytesPerMonth);
    for (std::size_t i = 0; i < limits.types.size(); ++i)
        line += (i == 0 ? " types=" : ",") + limits.types[i];
    return line;
}

} // namespace tessival::serve
