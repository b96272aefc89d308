/*
 * Defines the check command, which tests the stored proxies with the saved check options and
 * prints a summary line followed by optional details. When the desktop program has the folder
 * open, RunCheck asks it to run the check and reads the words of its tally. Otherwise it runs the
 * check here with a trust session opened on the database, a progress display, and optionally the
 * desktop's proxy setting to change. With --due only the entries the history marks as due are
 * checked. When proxies were checked and none worked, it fetches the verify pages directly to tell
 * whether the proxies are to blame.
 */
#include "app/cli/CheckCommands.h"

#include "app/cli/DesktopLink.h"
#include "app/cli/ResourceTest.h"
#include "app/cli/RowArguments.h"
#include "app/cli/RunProgress.h"
#include "app/cli/TerminalText.h"
#include "check/CheckRun.h"
#include "check/TrustCheck.h"
#include "history/DueEntries.h"
#include "store/RefreshOptions.h"
#include "system/BrowserProxySettings.h"

#include <cstdio>
#include <iostream>
#include <memory>

namespace tessival::cli {

namespace {

std::string WhyNotStarted(const CTessivalDoc& doc)
{
    // Only two causes are named: a thread count of 0 is tested directly, and any other refusal is
    // put down to the check resources.
    if (doc.GetCheckOptions().threads == 0)
        return "the check could not start: the check thread count is 0";
    return "the check could not start: the HTTP, HTTPS and FTP check resources each need an "
           "active verify URL with a host and a port other than 0";
}

// The verify pages that cannot be fetched directly, when no proxy passed: then the proxies
// are not to blame.
void NoteUnreachableVerifyPages(CliSession& session, const std::string& caBundle)
{
    std::vector<std::string> unreachable;
    // Each active resource's verify URL is tested from here; the unreachable ones are gathered
    // first, then printed one note per URL.
    for (const ResourceTest& test : TestActiveResources(session, caBundle)) {
        if (!test.reachable)
            unreachable.push_back(test.url);
    }
    for (const std::string& url : unreachable)
        session.out << "note: the verify page " << VisibleText(url)
                    << " cannot be reached from here either, so no proxy could pass its check "
                       "(see \"resources test\")\n";
}

// Filled by the options at parse time and read by the body later; filter defaults to all.
struct CheckArguments {
    std::string filter = "all";
    std::string caBundle;
    bool due = false;
};

// The positions of the entries due for a check, by the history in the database.
std::vector<std::size_t> DueNow(CTessivalDoc& doc, TrustSession& trust)
{
    // Without a database the refresh options keep their defaults, so recheckHours takes its
    // default value.
    const RefreshOptions options =
        trust.run.store ? LoadRefreshOptions(*trust.run.store) : RefreshOptions{};
    // The no-op deleter lends the store to HistorySnapshot::Read without handing over ownership:
    // releasing the snapshot never deletes the store trust holds.
    std::shared_ptr<StoreDatabase> unowned(trust.run.store, [](StoreDatabase*) {});
    const HistorySnapshot history = HistorySnapshot::Read(unowned);
    // The due positions are worked out under read access to the proxy list, against the current
    // Unix time.
    return doc.Store().Read([&](const ProxyList& list) {
        return DuePositions(list, history, options.recheckHours, UnixNow());
    });
}

int RunCheck(CliSession& session, const CheckArguments& arguments)
{
    // Any text but working or not-working maps to All; the IsMember check on --filter admits only
    // the three words.
    const ProxyFilter filter = arguments.filter == "working"       ? ProxyFilter::Working
                               : arguments.filter == "not-working" ? ProxyFilter::NotWorking
                                                                   : ProxyFilter::All;
    const auto caBundle = CaBundleOption(session, arguments.caBundle);
    if (!caBundle)
        return kExitFailure;

    CTessivalDoc& doc = session.state.doc;
    // Refused before any session is opened or anything is counted.
    if (arguments.due && session.runInDesktop)
        return Fail(session, "check --due runs only while the desktop program has the folder "
                             "closed (its timed check checks there)");
    // The options and facts beside the settings file; without the database the check still
    // runs with their defaults and keeps no facts. A run in the desktop uses the desktop's.
    TrustSession trust;
    // Only a local run opens the trust session. In the desktop case trust stays default-built, so
    // its notes and ownAddress stay empty and the levels line is not printed.
    if (!session.runInDesktop)
        trust = OpenTrustSession(session.home, session.storeWait);
    std::vector<std::size_t> due;
    if (arguments.due)
        due = DueNow(doc, trust);
    // A count of 0 ends the command with success before any desktop proxy setting is opened.
    const std::size_t matching = arguments.due ? due.size() : doc.Store().CountMatching(filter);
    if (matching == 0) {
        session.out << "no proxy servers to check\n";
        return kExitOk;
    }

    std::unique_ptr<BrowserProxySettings> browser;
    // Opened only for a local run with autoSetBrowserProxy on; if it cannot be opened the user is
    // warned and the check goes on with browser left null.
    if (doc.GetCheckOptions().autoSetBrowserProxy && !session.runInDesktop) {
        browser = OpenDesktopProxySettings();
        if (!browser)
            session.err << "tessival-cli: no desktop proxy setting available; the browser proxy "
                           "will not be set\n";
    }

    CheckRunResult result;
    if (session.runInDesktop) {
        // The run text is check, then the filter, then the CA bundle path if one is given, e.g.
        // "check working /etc/ca.pem".
        const auto tally = session.runInDesktop("check " + arguments.filter +
                                                (caBundle->empty() ? "" : " " + *caBundle));
        if (!tally)
            return kExitFailure;
        // The tally's words are positional: 0 started, 1 items, 2 checked, 3 working, 4 failed, 5
        // seconds, 6 stopped, and an optional 7 holding the browser proxy, where "-" means none.
        result.started = TallyNumber(*tally, 0) != 0;
        result.items = TallyNumber(*tally, 1);
        result.checked = TallyNumber(*tally, 2);
        result.working = TallyNumber(*tally, 3);
        result.failed = TallyNumber(*tally, 4);
        result.seconds = TallySeconds(*tally, 5);
        result.stopped = TallyNumber(*tally, 6) != 0;
        if (tally->size() > 7 && (*tally)[7] != "-")
            result.browserProxy = (*tally)[7];
    } else {
        if (!trust.note.empty())
            session.err << "tessival-cli: warning: " << trust.note << '\n';
        if (!trust.run.options.judgeUrl.empty() && !trust.countryNote.empty() && session.verbose)
            session.err << "tessival-cli: " << trust.countryNote << '\n';
        RunProgress progress(session);
        // due is moved into the run and not used again; without --due the filter picks the
        // entries.
        result = arguments.due ? StartCheckRunAt(doc, std::move(due), progress.Monitor(),
                                                 browser.get(), *caBundle, &trust.run)
                               : StartCheckRun(doc, filter, progress.Monitor(), browser.get(),
                                               *caBundle, &trust.run);
    }
    if (!result.started)
        return Fail(session, WhyNotStarted(doc));

    char seconds[32];
    // One decimal, e.g. 12.34 seconds prints as "time 12.3 s".
    std::snprintf(seconds, sizeof seconds, "%.1f", result.seconds);
    session.out << "checked " << result.checked << ", working " << result.working << ", failed "
                << result.failed << ", time " << seconds << " s";
    // E.g. items 10 and checked 7 adds "(stopped; 3 not checked)".
    if (result.checked < result.items)
        session.out << " (stopped; " << result.items - result.checked << " not checked)";
    session.out << '\n';
    if (!result.trustNote.empty())
        session.err << "tessival-cli: warning: " << result.trustNote << '\n';
    for (const std::string& note : result.pageNotes)
        session.err << "tessival-cli: note: " << note << '\n';
    // Levels are printed only when the run knew its own address.
    if (!trust.run.ownAddress.empty())
        session.out << "levels: transparent " << result.transparent << ", anonymous "
                    << result.anonymous << ", elite " << result.elite << '\n';
    if (result.typesFound > 0)
        session.out << "types found: " << result.typesFound << " (" << result.mergedByType
                    << " merged with an entry of that type)\n";
    if (result.evicted > 0)
        session.out << "removed " << result.evicted
                    << (result.evicted == 1 ? " proxy server" : " proxy servers") << " after "
                    << result.removeAfterFailures << " consecutive failures\n";
    if (!result.browserProxy.empty())
        session.out << "browser proxy: " << result.browserProxy << '\n';
    // A stopped run exits 130 after its summary and skips the unreachable-page notes.
    if (result.stopped)
        return kExitStopped;
    // Given only when at least one proxy was checked and none worked; the pages are tested with
    // the --ca-bundle file, else the check.ca-file option.
    if (result.checked > 0 && result.working == 0)
        NoteUnreachableVerifyPages(session,
                                   caBundle->empty() ? trust.run.options.caFile : *caBundle);
    return kExitOk;
}

} // namespace

void DefineCheckCommand(CommandSet& commands)
{
    // Shared between the options, which fill it at parse time, and the body, which reads it when
    // the command runs.
    auto arguments = std::make_shared<CheckArguments>();
    CLI::App& check = commands.Command(
        commands.Root(), "check", "check the proxies with the saved options and check resources",
        StateUse::Runs, [arguments](CliSession& s) { return RunCheck(s, *arguments); });
    check.add_option("--filter", arguments->filter, "all, working or not-working (default all)")
        ->check(CLI::IsMember({"all", "working", "not-working"}));
    check.add_flag("--due", arguments->due,
                   "check only the proxies that are due: never checked, working ones "
                   "check.recheck-hours after their last check, failing ones later the more "
                   "often they failed (at most a week)");
    check.add_option("--ca-bundle", arguments->caBundle,
                     "PEM file of authorities trusted beside the system's for https verify "
                     "pages, judges and the target (overrides the option check.ca-file)");
}

} // namespace tessival::cli
