/*
 * Defines the "download" command, which fetches every web resource's page and adds the proxies
 * named there. The run goes to the open desktop program when the session offers one; otherwise it
 * runs here. Either way the result becomes one DownloadTally, printed as a summary line. The exit
 * code comes from that tally: stopped, every page failed, or success with a warning when some
 * pages failed.
 */
#include "app/cli/DownloadCommands.h"

#include "app/cli/DesktopLink.h"
#include "app/cli/RowArguments.h"
#include "app/cli/RunProgress.h"
#include "app/cli/SessionStore.h"
#include "app/cli/TerminalText.h"
#include "harvest/DownloadRun.h"
#include "harvest/SourceDownload.h"
#include "store/RefreshOptions.h"
#include "store/TypeMarks.h"

#include <iostream>
#include <memory>

namespace tessival::cli {

namespace {

int RunDownloadCommand(CliSession& session, const std::string& caBundleFile)
{
    // When CaBundleOption gives nothing the command fails at once. Having no web resources counts
    // as success.
    const auto caBundle = CaBundleOption(session, caBundleFile);
    if (!caBundle)
        return kExitFailure;
    if (session.state.webResources.Count() == 0) {
        session.out << "no web resources to download (see \"web add\")\n";
        return kExitOk;
    }

    DownloadTally tally;
    // Stays 0 for a desktop run, so that summary never mentions typed entries.
    std::size_t typed = 0;
    // Only a run made here can learn the first failure's reason; a desktop run points to its
    // window instead.
    std::string firstFailure = "see the desktop program's progress window";
    if (session.runInDesktop) {
        // The CA bundle path, when given, follows the request word. The reply's six tally words
        // are read in this order: started, tried, succeeded, failed, added, stopped. A missing or
        // unreadable word counts as 0.
        const auto words =
            session.runInDesktop("download" + (caBundle->empty() ? "" : " " + *caBundle));
        if (!words)
            return kExitFailure;
        tally.started = TallyNumber(*words, 0) != 0;
        tally.tried = TallyNumber(*words, 1);
        tally.succeeded = TallyNumber(*words, 2);
        tally.failed = TallyNumber(*words, 3);
        tally.added = TallyNumber(*words, 4);
        tally.stopped = TallyNumber(*words, 5) != 0;
    } else {
        // Disabled sources are skipped and every source's health is kept, when there is a
        // database; without one every source is downloaded.
        auto store = OpenSessionStore(session);
        const RefreshOptions options = store ? LoadRefreshOptions(*store) : RefreshOptions{};
        RunProgress progress(session);
        std::vector<ProxyServer> untyped;
        SourceDownload download =
            DownloadSources(session.state.webResources, session.state.doc, progress.Monitor(),
                            store.get(), options, *caBundle, &untyped);
        tally = std::move(download.tally);
        typed = download.settled;
        if (download.disabled > 0)
            session.err << "tessival-cli: " << download.disabled
                        << " disabled web resource(s) skipped or disabled now (see \"web list\", "
                           "\"web enable\")\n";
        firstFailure = VisibleText(progress.FirstFailureReason());
        std::string note;
        // The proxies that DownloadSources left in `untyped` go to MarkUnknownTypes; if that
        // fails, it is only a warning.
        if (!MarkUnknownTypes(session.home, untyped, note, session.storeWait))
            session.err << "tessival-cli: warning: " << note << '\n';
    }
    if (!tally.started)
        return Fail(session, "the download could not start (internet library unavailable)");
    session.out << "pages: " << tally.tried << " tried, " << tally.succeeded << " succeeded, "
                << tally.failed << " failed; " << tally.added << " proxy server(s) added";
    if (typed > 0)
        session.out << ", " << typed << " typed";
    session.out << '\n';
    if (tally.stopped)
        return kExitStopped;
    // Example: 3 tried with 0 succeeded fails the command, while 3 tried, 1 succeeded and 2 failed
    // succeeds with a warning about 2 pages.
    if (tally.tried > 0 && tally.succeeded == 0)
        return Fail(session, "every page failed; the first: " + firstFailure);
    if (tally.failed > 0)
        session.err << "tessival-cli: warning: " << tally.failed
                    << (tally.failed == 1 ? " page" : " pages")
                    << " failed; the first: " << firstFailure << '\n';
    return kExitOk;
}

} // namespace

void DefineDownloadCommand(CommandSet& commands)
{
    // The parser fills the option value and the body reads it later, so the shared_ptr keeps it
    // alive after this function returns.
    auto caBundle = std::make_shared<std::string>();
    commands
        .Command(commands.Root(), "download",
                 "fetch every web resource and add the proxies its page names (pages over 64 "
                 "MiB fail)",
                 StateUse::Runs,
                 [caBundle](CliSession& s) { return RunDownloadCommand(s, *caBundle); })
        .add_option("--ca-bundle", *caBundle,
                    "PEM file of authorities that replaces the system's for https pages");
}

} // namespace tessival::cli
