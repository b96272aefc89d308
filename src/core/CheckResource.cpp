#include "core/CheckResource.h"

namespace tessival {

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

} // namespace tessival
