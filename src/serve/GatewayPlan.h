#pragma once

// What a gateway serves with, made from its options the same way wherever it runs: the front's
// credentials and the admin token (from their files, the environment or as given), the limits,
// and the checks that keep a listener off loopback from serving without a secret.

#include "core/ProxyServer.h"
#include "serve/FrontReader.h"
#include "serve/ServeOptions.h"
#include "serve/ServeServer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessival::serve {

inline constexpr const char* kServePasswordVariable = "TESSIVAL_SERVE_PASSWORD";
inline constexpr const char* kAdminTokenVariable = "TESSIVAL_ADMIN_TOKEN";

// Secrets given for one run, before the options' files and the environment.
struct GatewaySecrets {
    std::string password;
    std::string adminToken;
};

struct GatewayPlan {
    FrontCredentials credentials; // with users, pointing into `users`
    std::shared_ptr<const FrontUsers> users;
    std::vector<std::string> warnings; // for the log, before serving starts
    std::string adminToken;
    ServeLimits limits;
    ProxyFilter filter = ProxyFilter::Working;
    std::vector<std::string> types;
};

// Nothing, with `error` saying why, when the options cannot serve as they are.
std::optional<GatewayPlan> PlanGateway(const ServeOptions& options, const GatewaySecrets& given,
                                       std::string& error);

// The first line of `path` without its line end; nothing, with `error` set, when there is none.
std::optional<std::string> ReadSecretFile(const std::string& path, std::string& error);

} // namespace tessival::serve
