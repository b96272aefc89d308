#include "app/cli/BrowserProxyCommands.h"

#include "system/BrowserProxySettings.h"
#include "system/ProxyEndpoint.h"

#include <ostream>

namespace tessival::cli {

namespace {

int Show(CliSession& session, BrowserProxySettings& settings)
{
    // Nothing at all while no proxy is on, so scripts can test for an empty answer.
    if (const auto proxy = settings.QueryBrowserProxy())
        session.out << *proxy << '\n';
    return kExitOk;
}

int Set(CliSession& session, BrowserProxySettings& settings, const std::string& text)
{
    const auto endpoint = ParseDottedProxyAddress(text);
    if (!endpoint) {
        return Fail(session, "'" + text +
                                 "' is not ADDRESS:PORT (a dotted IPv4 address such as "
                                 "127.0.0.1 and a port from 1 to 65535)");
    }
    if (!settings.SetBrowserProxy(FormatProxyText(*endpoint)))
        return Fail(session, "the desktop's proxy setting could not be changed");
    return kExitOk;
}

int Remove(CliSession& session, BrowserProxySettings& settings)
{
    if (!settings.RemoveBrowserProxy())
        return Fail(session, "the desktop's proxy setting could not be changed");
    return kExitOk;
}

} // namespace

int RunBrowserProxy(CliSession& session, Arguments arguments)
{
    const std::string action = arguments.empty() ? "show" : arguments[0];
    const std::size_t wanted = action == "set" ? 2 : 1;
    if (arguments.size() > wanted || (action == "set" && arguments.size() != 2))
        return kExitUsage;
    if (action != "show" && action != "set" && action != "remove")
        return kExitUsage;

    const auto settings = OpenDesktopProxySettings();
    if (action == "set")
        return Set(session, *settings, arguments[1]);
    if (action == "remove")
        return Remove(session, *settings);
    return Show(session, *settings);
}

} // namespace tessival::cli
