/*
 * Locates the catalogue file beside the program, parses its lines into web resources whose remark
 * carries their proxy type, and appends those not listed yet to a web resource list.
 */
#include "harvest/WellKnownSources.h"

#include "core/ProxyServer.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tessival {

std::optional<std::filesystem::path> FindCatalogue(const std::filesystem::path& programFolder)
{
    const std::filesystem::path candidates[] = {
        programFolder.parent_path() / "share" / "tessival" / kCatalogueFileName,
        programFolder / "share" / "tessival" / kCatalogueFileName,
    };
    // The installed place is tried before the build folder; the error_code form turns an
    // unreadable path into a miss, not an exception.
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

std::vector<WebResource> ParseCatalogue(std::string_view text)
{
    std::vector<WebResource> resources;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string type;
        std::string url;
        // A line of fewer than two words is skipped too, so a lone type or a bare "#" goes.
        if (!(words >> type >> url) || type.starts_with('#'))
            continue;
        // The type must match one of kProxyTypes exactly, letter case included.
        if (std::find(kProxyTypes.begin(), kProxyTypes.end(), type) == kProxyTypes.end())
            continue;
        std::string name;
        std::getline(words >> std::ws, name);
        if (name.empty())
            name = url;
        WebResource resource{name.substr(0, kWebNameLimit), url,
                             "@" + type + " well-known public list"};
        // The resource is kept only when CheckWebResourceFields reports nothing against it.
        if (!CheckWebResourceFields(resource))
            resources.push_back(std::move(resource));
    }
    return resources;
}

bool ReadCatalogue(const std::filesystem::path& file, std::vector<WebResource>& resources)
{
    std::ifstream in(file, std::ios::binary);
    // On either failure `resources` is left as it was.
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return false;
    resources = ParseCatalogue(text.str());
    return true;
}

std::size_t AddWellKnownSources(WebResourceList& list, const std::vector<WebResource>& catalogue)
{
    std::size_t added = 0;
    for (const WebResource& resource : catalogue) {
        // Add gives false for a resource it took, so only those are counted.
        if (!list.Add(resource))
            ++added;
    }
    return added;
}

} // namespace tessival
