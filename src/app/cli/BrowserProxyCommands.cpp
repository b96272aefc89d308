/*
 * Defines the browser-proxy command with its show, set, remove and restore subcommands, plus the
 * start-up step that gives back a desktop proxy lease whose holder ended without returning it.
 * Every subcommand but restore opens the desktop's proxy settings anew through withSettings and
 * passes them to its action; restore works only on the lease folder. Answers meant for scripts go
 * to standard output, explanations to standard error, and failures go through Fail, so they exit
 * with kExitFailure. None of these commands touches the data folder's state.
 */
#include "app/cli/BrowserProxyCommands.h"

#include "system/BrowserProxySettings.h"
#include "system/DesktopProxyLease.h"
#include "system/ProxyEndpoint.h"

#include <memory>
#include <ostream>

namespace tessival::cli {

namespace {

int Show(CliSession& session, BrowserProxySettings& settings)
{
    // Standard output holds the proxy or nothing, so scripts can test for an empty answer;
    // where it was read, and that none is on, go to the user on standard error.
    const auto proxy = settings.QueryBrowserProxy();
    if (proxy)
        session.out << *proxy << '\n';
    // When Describe gives an empty text nothing is written to standard error; the command exits 0
    // whether or not a proxy is on.
    if (const std::string where = settings.Describe(); !where.empty())
        session.err << (proxy ? "read from " : "no proxy is on in ") << where << '\n';
    return kExitOk;
}

int Set(CliSession& session, BrowserProxySettings& settings, const std::string& text)
{
    // The text is parsed before the settings are touched, so a malformed address leaves the
    // desktop's setting unchanged.
    const auto endpoint = ParseDottedProxyAddress(text);
    if (!endpoint) {
        return Fail(session, "'" + text +
                                 "' is not ADDRESS:PORT (a dotted IPv4 address such as "
                                 "127.0.0.1 and a port from 1 to 65535)");
    }
    // What is stored is FormatProxyText's rendering of the parsed endpoint, not the text as the
    // user typed it.
    if (!settings.SetBrowserProxy(FormatProxyText(*endpoint)))
        return Fail(session, "the desktop's proxy setting could not be changed");
    // Standard output stays empty; the user learns where it went, and when nothing reads it.
    const std::string where = WhereProxySettingApplies(settings);
    session.err << "set for HTTP, HTTPS and FTP in " << settings.Describe();
    // Only a GNOME or KDE setting gets the line that other programs follow it; any other kind gets
    // the line that no other program uses it.
    if (settings.Kind() == ProxySettingsKind::Gnome || settings.Kind() == ProxySettingsKind::Kde)
        session.err << "; programs that follow the " << where << " proxy setting use it\n";
    else
        session.err << "; " << where << ", so no other program uses it\n";
    return kExitOk;
}

int Restore(CliSession& session)
{
    // None and HolderRunning get fixed texts, Failed exits 1 with the lease's text, and GivenBack
    // and Kept both print that text and exit 0.
    const AbandonedLease found = GiveBackAbandonedLease(DesktopProxyLease::DefaultFolder());
    switch (found.outcome) {
    case AbandonedLease::Outcome::None:
        session.err << "no Tessival program has lent the desktop's proxy\n";
        return kExitOk;
    case AbandonedLease::Outcome::HolderRunning:
        return Fail(session, "a running Tessival program has lent the desktop's proxy; it gives "
                             "it back when it stops serving");
    case AbandonedLease::Outcome::Failed:
        return Fail(session, AbandonedLeaseText(found));
    case AbandonedLease::Outcome::GivenBack:
    case AbandonedLease::Outcome::Kept:
        break;
    }
    session.err << AbandonedLeaseText(found) << '\n';
    return kExitOk;
}

int Remove(CliSession& session, BrowserProxySettings& settings)
{
    if (!settings.RemoveBrowserProxy())
        return Fail(session, "the desktop's proxy setting could not be changed");
    return kExitOk;
}

} // namespace

void GiveBackAbandonedDesktopProxy(const CommandSet::Chosen& chosen, std::ostream& err)
{
    // Skipped for browser-proxy restore itself; otherwise the lease would already be given back
    // here and restore would always report that none was lent.
    if (chosen.app && chosen.app->get_name() == "restore" && chosen.app->get_parent() &&
        chosen.app->get_parent()->get_name() == "browser-proxy")
        return;
    const AbandonedLease found = GiveBackAbandonedLease(DesktopProxyLease::DefaultFolder());
    // An empty text means there is nothing to report.
    if (const std::string text = AbandonedLeaseText(found); !text.empty())
        err << "tessival-cli: " << text << '\n';
}

void DefineBrowserProxyCommands(CommandSet& commands)
{
    // Wraps an action taking (session, settings) into a session-only body that opens the desktop's
    // proxy settings each time the command runs, not when it is defined.
    const auto withSettings = [](auto action) {
        return [action](CliSession& session) {
            const auto settings = OpenDesktopProxySettings();
            return action(session, *settings);
        };
    };
    CLI::App& browser = commands.Command(commands.Root(), "browser-proxy",
                                         "show (the default), set or turn off the desktop's proxy",
                                         StateUse::None, withSettings(Show));
    // At most one subcommand; with none, browser-proxy's own body runs Show.
    browser.require_subcommand(0, 1);
    commands.Command(browser, "show", "print the desktop's proxy, nothing when none is on",
                     StateUse::None, withSettings(Show));
    // The option writes ADDRESS:PORT into this string at parse time and the body reads it when it
    // runs, after this function has returned, so both hold it through a shared pointer.
    auto address = std::make_shared<std::string>();
    commands
        .Command(browser, "set", "make ADDRESS:PORT the desktop's proxy", StateUse::None,
                 withSettings([address](CliSession& s, BrowserProxySettings& settings) {
                     return Set(s, settings, *address);
                 }))
        .add_option("ADDRESS:PORT", *address, "a dotted IPv4 address and a port")
        ->required();
    commands.Command(browser, "remove", "turn the desktop's proxy off", StateUse::None,
                     withSettings(Remove));
    // restore is given no settings.
    commands.Command(browser, "restore",
                     "give back the desktop's proxy that a Tessival program lent to its served "
                     "address and could not give back (it crashed)",
                     StateUse::None, Restore);
}

} // namespace tessival::cli
