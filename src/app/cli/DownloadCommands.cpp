#include "app/cli/DownloadCommands.h"

#include "app/cli/RowArguments.h"
#include "app/cli/RunProgress.h"
#include "harvest/DownloadRun.h"

#include <iostream>

namespace tessival::cli {

int RunDownloadCommand(CliSession& session, Arguments arguments)
{
    const auto split = SplitOptions(arguments, {"--ca-bundle"});
    if (!split || !split->words.empty())
        return kExitUsage;
    const auto caBundle = CaBundleOption(session, *split);
    if (!caBundle)
        return kExitFailure;
    if (session.state.webResources.Count() == 0) {
        session.out << "no web resources to download (see \"web add\")\n";
        return kExitOk;
    }

    RunProgress progress(session);
    const DownloadTally tally =
        RunDownload(session.state.webResources, session.state.doc, progress.Monitor(), *caBundle);
    if (!tally.started)
        return Fail(session, "the download could not start (internet library unavailable)");
    session.out << "pages: " << tally.tried << " tried, " << tally.succeeded << " succeeded, "
                << tally.failed << " failed; " << tally.added << " proxy server(s) added\n";
    return kExitOk;
}

} // namespace tessival::cli
