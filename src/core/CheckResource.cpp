#include "core/CheckResource.h"

#include "core/TextFormat.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tessival {

namespace {

constexpr std::array<std::string_view, 3> kSchemes = {"http://", "https://", "ftp://"};

// The scheme a row's tick is exclusive within.
std::string GroupKey(const std::string& url)
{
    const std::string lowered = AsciiLower(url);
    for (std::string_view scheme : kSchemes)
        if (lowered.starts_with(scheme))
            return std::string(scheme);
    return lowered;
}

} // namespace

std::vector<CheckResource> DefaultCheckResources()
{
    return {
        {"http://www.microsoft.com/en-us/", "Microsoft Corporation", 1},
        {"http://my.msn.com/", "My MSN", 0},
        {"http://www.intel.com/", "Intel Corporation", 0},
        {"http://web.mit.edu/", "Massachusetts Institute of Technology", 0},
        {"https://www.microsoft.com/en-us/", "Microsoft Corporation", 1},
        {"https://www.ibm.com/us-en", "IBM United States", 0},
        {"ftp://ftp.globalscape.com/", "GlobalSCAPE", 1},
        {"ftp://guest:guest@ftp.hp.com/", "Hewlett-Packard", 0},
    };
}

ActiveCheckSet DeriveActiveCheckSet(const std::vector<CheckResource>& resources)
{
    ActiveCheckSet set;
    for (const CheckResource& resource : resources) {
        if (resource.active != 1)
            continue;
        const std::string& url = resource.verifyUrl;
        if (url.starts_with("http://")) {
            set.httpVerifyUrl = url;
            set.httpVerifyString = resource.verifyString;
        } else if (url.starts_with("https://")) {
            set.httpsVerifyUrl = url;
            set.httpsVerifyString = resource.verifyString;
        } else if (url.starts_with("ftp://")) {
            set.ftpVerifyUrl = url;
        }
    }
    return set;
}

std::string NormaliseCheckUrl(const std::string& url)
{
    const std::string head = AsciiLower(std::string_view(url).substr(0, 8));
    for (std::string_view scheme : kSchemes)
        if (head.starts_with(scheme))
            return std::string(scheme) + url.substr(scheme.size());
    return "http://" + url;
}

void ApplyExclusiveTick(std::vector<CheckResource>& resources, std::size_t row)
{
    if (row >= resources.size())
        return;
    const std::string key = GroupKey(resources[row].verifyUrl);
    const auto sameGroup = [&](std::size_t other) {
        return other != row && resources[other].active != 0 &&
               resources[other].verifyUrl.starts_with(key);
    };
    if (resources[row].active != 0) {
        for (std::size_t other = 0; other < resources.size(); ++other)
            if (sameGroup(other))
                resources[other].active = 0;
        return;
    }
    for (std::size_t other = 0; other < resources.size(); ++other)
        if (sameGroup(other))
            return;
    resources[row].active = 1;
}

bool CheckGroupApplies(const std::vector<CheckResource>& resources)
{
    const ActiveCheckSet active = DeriveActiveCheckSet(resources);
    return !resources.empty() && !active.httpVerifyUrl.empty() && !active.httpsVerifyUrl.empty() &&
           !active.ftpVerifyUrl.empty();
}

} // namespace tessival
