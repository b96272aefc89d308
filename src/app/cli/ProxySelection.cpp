#include "app/cli/ProxySelection.h"

#include "core/ProxyList.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace tessival::cli {

namespace {

const std::map<std::string, ProxyFilter> kFilters = {
    {"all", ProxyFilter::All},
    {"working", ProxyFilter::Working},
    {"not-working", ProxyFilter::NotWorking},
};

const std::map<std::string, ProxyStatus> kStatuses = {
    {"working", ProxyStatus::Working},
    {"need-password", ProxyStatus::NeedPassword},
    {"not-matched", ProxyStatus::NotMatched},
    {"not-checked", ProxyStatus::NotChecked},
    {"not-connected", ProxyStatus::NotConnected},
};

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

bool ProxySelection::Selects(const ProxyServer& entry) const
{
    if (!MatchesFilter(entry, kFilters.at(filter)))
        return false;
    if (!type.empty() && Upper(entry.type) != Upper(type))
        return false;
    return status.empty() || entry.status == kStatuses.at(status);
}

void AddSelectionOptions(CLI::App& command, ProxySelection& selection)
{
    std::vector<std::string> statuses;
    for (const auto& [name, status] : kStatuses)
        statuses.push_back(name);
    std::vector<std::string> types(kProxyTypes.begin(), kProxyTypes.end());
    command.add_option("--filter", selection.filter, "all, working or not-working (default all)")
        ->check(CLI::IsMember({"all", "working", "not-working"}));
    command
        .add_option("--type", selection.type,
                    "only proxies of this type: HTTP, HTTPS, FTP, SOCKS4 or SOCKS5")
        ->check(CLI::IsMember(types, CLI::ignore_case));
    command
        .add_option("--status", selection.status, "only proxies whose last check gave this result")
        ->check(CLI::IsMember(statuses));
}

std::vector<ProxyServer> SelectedEntries(const ProxyList& list, const ProxySelection& selection)
{
    std::vector<ProxyServer> entries;
    ProxyServer entry;
    for (std::size_t i = 0; list.GetAt(i, entry); ++i) {
        if (selection.Selects(entry))
            entries.push_back(entry);
    }
    return entries;
}

} // namespace tessival::cli
