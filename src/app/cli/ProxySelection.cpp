/*
 * Turns the text of the --filter, --type and --status options into an ExportSelection.
 * AddSelectionOptions binds the three options of a command to a ProxySelection and limits each to
 * its known values, and Selection() is read once parsing has filled the strings.
 */
#include "app/cli/ProxySelection.h"

#include <vector>

namespace tessival::cli {

ExportSelection ProxySelection::Selection() const
{
    ExportSelection selection;
    // Any other text, "all" included, gives ProxyFilter::All, and the option's IsMember check
    // keeps unknown words out.
    selection.filter = filter == "working"       ? ProxyFilter::Working
                       : filter == "not-working" ? ProxyFilter::NotWorking
                                                 : ProxyFilter::All;
    selection.type = type;
    // An empty or unknown status matches no name and leaves the selection's status at its default.
    for (const StatusName& name : StatusNames()) {
        if (name.name == status)
            selection.status = name.status;
    }
    return selection;
}

void AddSelectionOptions(CLI::App& command, ProxySelection& selection)
{
    std::vector<std::string> statuses;
    for (const StatusName& name : StatusNames())
        statuses.emplace_back(name.name);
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

} // namespace tessival::cli
