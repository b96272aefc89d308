#pragma once

#include <cstddef>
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

// The options dialog's rules for check resources, shared with the command line.

// "http://", "https://" or "ftp://" in lower case for a URL written with any of them in any
// case; anything else gets "http://" in front. The rest of the URL stays as it is.
std::string NormaliseCheckUrl(const std::string& url);

// After row `row`'s tick changed: a tick clears the other ticks of its scheme; the last tick of
// a scheme comes back when cleared.
void ApplyExclusiveTick(std::vector<CheckResource>& resources, std::size_t row);

// Whether resources may replace the current ones: each of the three schemes needs an active
// resource, or the check run would have nothing to verify some types against.
bool CheckGroupApplies(const std::vector<CheckResource>& resources);

inline constexpr std::size_t kMaxVerifyUrlLength = 1000;
inline constexpr std::size_t kMaxVerifyStringLength = 500;

} // namespace tessival
