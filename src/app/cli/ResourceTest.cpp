#include "app/cli/ResourceTest.h"

#include "harvest/PageFetch.h"

namespace tessival::cli {

std::vector<ResourceTest> TestResources(const std::vector<CheckResource>& resources,
                                        const CheckOptions& check, const std::string& caBundle)
{
    DownloadOptions direct;
    direct.connectTimeoutMs = check.connectTimeoutMs;
    direct.downloadTimeoutMs = check.checkTimeoutMs;
    direct.useProxy = 0;
    DownloadInternet internet;
    std::vector<ResourceTest> tests;
    const bool open = OpenDownloadInternet(internet, direct, caBundle);
    for (const CheckResource& resource : resources) {
        ResourceTest test;
        test.url = resource.verifyUrl;
        test.stringLookedFor = !resource.verifyUrl.starts_with("ftp://");
        std::string page;
        if (!open)
            test.why = "the internet library could not be started";
        else if (FetchPage(internet, resource.verifyUrl, page, &test.why))
            test.reachable = true;
        test.holdsString = test.reachable && page.find(resource.verifyString) != std::string::npos;
        tests.push_back(std::move(test));
    }
    if (open)
        CloseDownloadInternet(internet);
    return tests;
}

std::vector<ResourceTest> TestActiveResources(const AppState& state, const std::string& caBundle)
{
    std::vector<CheckResource> active;
    for (const CheckResource& resource : state.checkResources) {
        if (resource.active)
            active.push_back(resource);
    }
    return TestResources(active, state.doc.GetCheckOptions(), caBundle);
}

} // namespace tessival::cli
