/*
 * Turns the serve options and the secrets given for one run into a GatewayPlan, or refuses them.
 * PlanGateway checks in a fixed order (listen address, front password, users file, the loopback
 * rule, admin token and listener, types, then limits) and stops at the first failure with `error`
 * set. ChooseSecret prefers the value given for the run, then the options' file, then the
 * environment variable. Warnings from loading the users file go into the plan for the caller to
 * log.
 */
#include "serve/GatewayPlan.h"

#include "engine/TcpListen.h"

#include <cstdlib>
#include <fstream>

namespace tessival::serve {

namespace {

// The secret given for this run, else the file's, else the environment's.
bool ChooseSecret(const std::string& given, const std::string& file, const char* variable,
                  std::string& secret, std::string& error)
{
    // A non-empty given secret wins outright: neither the file nor the environment is read then.
    secret = given;
    if (!secret.empty())
        return true;
    if (!file.empty()) {
        const auto read = ReadSecretFile(file, error);
        if (!read)
            return false;
        secret = *read;
    } else if (const char* value = std::getenv(variable); value && *value) {
        secret = value;
    }
    return true;
}

// Off loopback, a token that others could guess in an afternoon is refused.
constexpr std::size_t kMinOpenToken = 16;

std::string TrimmedToken(const std::string& token)
{
    const auto first = token.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // Only spaces and tabs are trimmed: for "  abc\t", first is 2 and last is 4, so substr(2, 3)
    // gives "abc". An all-blank token becomes empty.
    return token.substr(first, token.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::optional<std::string> ReadSecretFile(const std::string& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line)) {
        error = "cannot read a password from " + path;
        return std::nullopt;
    }
    // A file saved with CRLF line ends would otherwise carry the '\r' into the password.
    if (line.ends_with('\r'))
        line.pop_back();
    if (line.empty()) {
        error = "the first line of " + path + " is empty: it must hold the password";
        return std::nullopt;
    }
    return line;
}

std::optional<GatewayPlan> PlanGateway(const ServeOptions& options, const GatewaySecrets& given,
                                       std::string& error)
{
    GatewayPlan plan;
    if (const auto bad = CheckServeListen(options.listen)) {
        error = *bad;
        return std::nullopt;
    }
    std::string password;
    if (!ChooseSecret(given.password, options.passwordFile, kServePasswordVariable, password,
                      error))
        return std::nullopt;
    // Refused when exactly one of user and password is set; both empty (no single front user) and
    // both set pass.
    if (options.user.empty() != password.empty()) {
        error = "--user and --password go together (serve.user and serve.password-file; the "
                "password may also come from --password-file or " +
                std::string(kServePasswordVariable) + ")";
        return std::nullopt;
    }
    if (!options.usersFile.empty()) {
        if (!options.user.empty()) {
            error = "--user and --users-file exclude each other (serve.user, serve.users-file)";
            return std::nullopt;
        }
        // Load's message is prefixed below so that it names the option. An empty users file is
        // refused on its own check because it would let nobody in.
        auto users = FrontUsers::Load(options.usersFile, error, plan.warnings);
        if (!users) {
            error = "--users-file: " + error;
            return std::nullopt;
        }
        if (users->All().empty()) {
            error = "--users-file: " + options.usersFile + " lists no user";
            return std::nullopt;
        }
        plan.users = std::make_shared<const FrontUsers>(std::move(*users));
    }
    // With plan.users set, options.user is known to be empty here, so off loopback either the
    // single user or the users file must stand.
    if (!IsLoopbackAddressPort(options.listen) && options.user.empty() && !plan.users) {
        error = "serving " + options.listen +
                " lets other hosts in: give --user and --password (serve.user and "
                "serve.password-file), or listen on 127.0.0.1";
        return std::nullopt;
    }
    // The raw pointer stays valid when the plan is moved or copied: the shared_ptr moves, and the
    // FrontUsers it owns stays where it is.
    plan.credentials = {options.user, password, plan.users.get()};

    if (!ChooseSecret(given.adminToken, options.adminTokenFile, kAdminTokenVariable,
                      plan.adminToken, error))
        return std::nullopt;
    // A token is compared whole: spaces around it in a file or the environment are no part.
    plan.adminToken = TrimmedToken(plan.adminToken);
    if (!options.adminListen.empty()) {
        if (const auto bad = CheckListenAddressPort(options.adminListen)) {
            error = "--admin-listen: " + *bad;
            return std::nullopt;
        }
        // The length is measured after trimming, so spaces around a token do not count toward the
        // 16 characters.
        if (!IsLoopbackAddressPort(options.adminListen) && !plan.adminToken.empty() &&
            plan.adminToken.size() < kMinOpenToken) {
            error = "an admin token for " + options.adminListen + " must have at least " +
                    std::to_string(kMinOpenToken) +
                    " characters: other hosts could guess a "
                    "shorter one";
            return std::nullopt;
        }
        if (!IsLoopbackAddressPort(options.adminListen) && plan.adminToken.empty()) {
            error = "an admin listener on " + options.adminListen +
                    " lets other hosts in: give --admin-token (or --admin-token-file, "
                    "serve.admin-token-file, or " +
                    std::string(kAdminTokenVariable) + "), or listen on 127.0.0.1";
            return std::nullopt;
        }
    } else if (!given.adminToken.empty()) {
        error = "--admin-token needs --admin-listen";
        return std::nullopt;
    }

    if (const auto bad = CheckServeTypes(options.types)) {
        error = *bad;
        return std::nullopt;
    }
    plan.types = SplitServeTypes(options.types);
    // Any filter other than "all" or "not-working" serves working entries.
    plan.filter = options.filter == "all"           ? ProxyFilter::All
                  : options.filter == "not-working" ? ProxyFilter::NotWorking
                                                    : ProxyFilter::Working;
    const auto idle = IdleTimeoutSeconds(options.idleTimeout);
    if (!idle) {
        error = *CheckIdleTimeout(options.idleTimeout);
        return std::nullopt;
    }
    // Seconds to milliseconds: 30 becomes 30000.
    plan.limits.idleTimeoutMs = *idle * 1000;
    plan.limits.rotatePerRequest = options.rotate != "connection";
    // Minutes to milliseconds: 5 gives 5 × 60 × 1000 = 300000.
    plan.limits.sessionMs = options.sessionMinutes * 60u * 1000u;
    plan.limits.maxConnections = options.maxConnections;
    plan.limits.maxSessions = options.maxSessions;
    return plan;
}

} // namespace tessival::serve
