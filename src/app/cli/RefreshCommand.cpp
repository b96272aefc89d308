/*
 * Defines the "refresh" command. It can first take a cluster-wide lock. It then downloads every
 * web resource into the document and marks entries without a type. Next it checks the entries that
 * history finds new or due, renews the working shares, and prints one summary line. The download
 * and the check share the trust session's store and the refresh options loaded from it, and the
 * check is skipped when the download was stopped.
 */
#include "app/cli/RefreshCommand.h"

#include "app/cli/RowArguments.h"
#include "app/cli/RunProgress.h"
#include "check/CheckRun.h"
#include "check/TrustCheck.h"
#include "harvest/SourceDownload.h"
#include "history/DueEntries.h"
#include "serve/ClusterLock.h"
#include "store/RefreshOptions.h"
#include "store/TypeMarks.h"
#include "system/BrowserProxySettings.h"

#include <memory>
#include <ostream>

namespace tessival::cli {

namespace {

// 5321 as "5,321".
std::string Grouped(std::uint64_t number)
{
    std::string digits = std::to_string(number);
    // Inserts a comma every three digits from the right. 1234567 has 7 digits, so commas go in at
    // 4 and then at 1, giving "1,234,567". Numbers under 1000 are unchanged.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

int Refresh(CliSession& session, const std::string& caBundleFile, const std::string& cluster)
{
    // With several machines on one timer, the one that takes the lock refreshes; the others
    // pick the new Working entries up from their folders as usual.
    std::unique_ptr<serve::ClusterLock> lock;
    // Without --cluster no lock is taken and the refresh always runs here.
    if (!cluster.empty()) {
        const auto url = serve::ParseClusterUrl(cluster);
        if (!url)
            return Fail(session, "--cluster: " + *serve::CheckClusterUrl(cluster));
        lock = std::make_unique<serve::ClusterLock>(*url, "refresh");
        std::string error;
        switch (lock->Take(error)) {
        case serve::ClusterLock::Result::Held:
            break;
        case serve::ClusterLock::Result::Taken:
            session.out << "refresh: another machine is refreshing; nothing to do here\n";
            // Another machine holding the lock is not an error: the command succeeds having done
            // nothing.
            return kExitOk;
        case serve::ClusterLock::Result::Unreachable:
            return Fail(session, "--cluster " + cluster + ": " + error);
        }
    }
    const auto caBundle = CaBundleOption(session, caBundleFile);
    if (!caBundle)
        return kExitFailure;
    CTessivalDoc& doc = session.state.doc;
    TrustSession trust = OpenTrustSession(session.home, session.storeWait);
    if (!trust.note.empty())
        session.err << "tessival-cli: warning: " << trust.note << '\n';
    const RefreshOptions options =
        trust.run.store ? LoadRefreshOptions(*trust.run.store) : RefreshOptions{};

    const WebResourceList& resources = session.state.webResources;
    SourceDownload download;
    // Having no web resources is only a note, and the check below still runs on the entries
    // already in the list.
    if (resources.Count() > 0) {
        RunProgress progress(session);
        std::vector<ProxyServer> untyped;
        download = DownloadSources(resources, doc, progress.Monitor(), trust.run.store, options,
                                   *caBundle, &untyped);
        // Bare entries are marked so that the check below finds their type.
        std::string note;
        if (!MarkUnknownTypes(session.home, untyped, note, session.storeWait))
            session.err << "tessival-cli: warning: " << note << '\n';
    } else {
        session.err << "tessival-cli: no web resources to download (see \"web add-known\")\n";
    }

    CheckRunResult check;
    // A stopped download skips both the check and the renewal. The summary still prints, with the
    // CheckRunResult left untouched.
    if (!download.tally.stopped) {
        // The no-op deleter lends the trust session's store to HistorySnapshot without letting it
        // free the store; trust keeps owning it.
        std::shared_ptr<StoreDatabase> unowned(trust.run.store, [](StoreDatabase*) {});
        const HistorySnapshot history = HistorySnapshot::Read(unowned);
        const std::vector<std::size_t> due = doc.Store().Read([&](const ProxyList& list) {
            return DuePositions(list, history, options.recheckHours, UnixNow());
        });
        if (!due.empty()) {
            std::unique_ptr<BrowserProxySettings> browser;
            if (doc.GetCheckOptions().autoSetBrowserProxy)
                browser = OpenDesktopProxySettings();
            RunProgress progress(session);
            // The due positions are moved in. The browser settings object, when opened, lives
            // until the end of this block.
            check = StartCheckRunAt(doc, std::move(due), progress.Monitor(), browser.get(),
                                    *caBundle, &trust.run);
            if (!check.started)
                session.err << "tessival-cli: warning: the check could not start (see "
                               "\"resources list\" and the check thread count)\n";
        }
        // Runs whether or not any entry was due.
        RenewWorkingShares(download, doc, trust.run.store);
    }

    session.out << "sources " << resources.Count() << " (" << download.failed << " failed, "
                << download.disabled << " disabled); found " << Grouped(download.found) << ", new "
                << Grouped(download.tally.added)
                << (download.settled > 0 ? ", typed " + Grouped(download.settled) : std::string())
                << "; checked " << Grouped(check.checked) << ": " << Grouped(check.working)
                << " working; removed " << Grouped(check.evicted) << '\n';
    // A stop outranks failed sources: a stopped run returns kExitStopped even if every source
    // failed.
    if (download.tally.stopped || check.stopped)
        return kExitStopped;
    // All sources failing is an error only when there were sources; with none the run succeeds.
    if (download.sources > 0 && download.failed == download.sources)
        return Fail(session, "every source failed (see \"web list\")");
    return kExitOk;
}

} // namespace

void DefineRefreshCommand(CommandSet& commands)
{
    auto caBundle = std::make_shared<std::string>();
    auto cluster = std::make_shared<std::string>();
    // The option values live in shared strings captured by the callback, so they still exist when
    // it runs after parsing.
    CLI::App& command = commands.Command(
        commands.Root(), "refresh",
        "download the enabled web resources, then check the proxies that are new or "
        "due (see check.recheck-hours), remove those that keep failing, save once",
        StateUse::Changes,
        [caBundle, cluster](CliSession& s) { return Refresh(s, *caBundle, *cluster); });
    command.add_option("--ca-bundle", *caBundle,
                       "PEM file of authorities for https web resources and verify pages");
    command.add_option("--cluster", *cluster,
                       "redis://HOST:PORT[/DB]: refresh only if no other machine sharing this "
                       "store is (a lock held while refreshing)");
}

} // namespace tessival::cli
