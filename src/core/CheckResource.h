#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessival {

struct CheckResource {
    std::string verifyUrl;    // its scheme says which proxy types it serves
    std::string verifyString; // the fetched answer must contain it
    std::int32_t active = 0;  // 1: the resource used for its scheme
};

// What the check run uses, derived from the active resources. Empty texts: no active resource.
struct ActiveCheckSet {
    std::string httpVerifyUrl;
    std::string httpVerifyString;
    std::string httpsVerifyUrl;
    std::string httpsVerifyString;
    std::string ftpVerifyUrl;

    bool operator==(const ActiveCheckSet&) const = default;
};

std::vector<CheckResource> DefaultCheckResources();

// The last active resource of each scheme wins.
ActiveCheckSet DeriveActiveCheckSet(const std::vector<CheckResource>& resources);

} // namespace tessival
