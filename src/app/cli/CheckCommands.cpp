#include "app/cli/CheckCommands.h"

#include "app/cli/RowArguments.h"
#include "app/cli/RunProgress.h"
#include "check/CheckRun.h"
#include "check/TrustCheck.h"
#include "system/BrowserProxySettings.h"

#include <cstdio>
#include <iostream>

namespace tessival::cli {

namespace {

std::optional<ProxyFilter> ParseFilter(const std::string& text)
{
    if (text == "all")
        return ProxyFilter::All;
    if (text == "working")
        return ProxyFilter::Working;
    if (text == "not-working")
        return ProxyFilter::NotWorking;
    return std::nullopt;
}

std::string WhyNotStarted(const CTessivalDoc& doc)
{
    if (doc.GetCheckOptions().threads == 0)
        return "the check could not start: the check thread count is 0";
    return "the check could not start: the HTTP, HTTPS and FTP check resources each need an "
           "active verify URL with a host and a port other than 0";
}

} // namespace

int RunCheckCommand(CliSession& session, Arguments arguments)
{
    const auto split = SplitOptions(arguments, {"--filter", "--ca-bundle"});
    if (!split || !split->words.empty())
        return kExitUsage;
    ProxyFilter filter = ProxyFilter::All;
    if (const auto it = split->options.find("--filter"); it != split->options.end()) {
        const auto parsed = ParseFilter(it->second);
        if (!parsed)
            return kExitUsage;
        filter = *parsed;
    }
    const auto caBundle = CaBundleOption(session, *split);
    if (!caBundle)
        return kExitFailure;

    CTessivalDoc& doc = session.state.doc;
    const std::size_t matching = [&] {
        const std::lock_guard guard(doc.Mutex());
        return doc.Proxies().CountMatching(filter);
    }();
    if (matching == 0) {
        session.out << "no proxy servers to check\n";
        return kExitOk;
    }

    std::unique_ptr<BrowserProxySettings> browser;
    if (doc.GetCheckOptions().autoSetBrowserProxy) {
        browser = OpenDesktopProxySettings();
        if (!browser)
            session.err << "tessival-cli: no desktop proxy setting available; the browser proxy "
                           "will not be set\n";
    }

    // The options and facts beside the settings file; without the database the check still
    // runs with their defaults and keeps no facts.
    TrustSession trust = OpenTrustSession(session.home);
    if (!trust.note.empty())
        session.err << "tessival-cli: warning: " << trust.note << '\n';
    if (!trust.run.options.judgeUrl.empty() && !trust.countryNote.empty() && session.verbose)
        session.err << "tessival-cli: " << trust.countryNote << '\n';

    RunProgress progress(session);
    const CheckRunResult result =
        StartCheckRun(doc, filter, progress.Monitor(), browser.get(), *caBundle, &trust.run);
    if (!result.started)
        return Fail(session, WhyNotStarted(doc));

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", result.seconds);
    session.out << "checked " << result.checked << ", working " << result.working << ", failed "
                << result.failed << ", time " << seconds << " s";
    if (result.checked < result.items)
        session.out << " (stopped; " << result.items - result.checked << " not checked)";
    session.out << '\n';
    if (!result.trustNote.empty())
        session.err << "tessival-cli: warning: " << result.trustNote << '\n';
    if (!trust.run.ownAddress.empty())
        session.out << "levels: transparent " << result.transparent << ", anonymous "
                    << result.anonymous << ", elite " << result.elite << '\n';
    if (!result.browserProxy.empty() && browser)
        session.out << "browser proxy: " << result.browserProxy << '\n';
    return kExitOk;
}

} // namespace tessival::cli
