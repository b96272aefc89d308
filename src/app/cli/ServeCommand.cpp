#include "app/cli/ServeCommand.h"

#include "app/cli/CommandSet.h"
#include "app/cli/RunInterrupt.h"
#include "app/cli/ServeLearned.h"
#include "app/cli/ServeProbes.h"
#include "app/cli/ServeUpstreams.h"
#include "app/cli/TerminalText.h"
#include "app/cli/TerminateStops.h"
#include "core/TessivalDoc.h"
#include "engine/OpenFiles.h"
#include "export/ExportSelection.h"
#include "history/ReliabilityRanking.h"
#include "serve/GatewayPlan.h"
#include "serve/ServeOptions.h"
#include "serve/ServeServer.h"
#include "serve/StoredUpstreamFacts.h"
#include "store/OpenStore.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace tessival::cli {

namespace {

constexpr auto kSaveEvery = std::chrono::seconds(30);
constexpr auto kRedrawEvery = std::chrono::milliseconds(500);
constexpr auto kWatchEvery = std::chrono::seconds(1);
constexpr auto kIdleRecheckEvery = std::chrono::seconds(5);

// The serve options given as flags, by option name, over the stored ones for this run; the
// secrets given as such.
struct ServeArguments {
    std::map<std::string_view, std::string> given;
    serve::GatewaySecrets secrets;
};

// The flag of a serve option: its name without "serve."; the types also as "--type".
std::string FlagOf(std::string_view option)
{
    const std::string name(option.substr(option.find('.') + 1));
    return name == "types" ? "--type,--types" : "--" + name;
}

// What the help names a flag's value.
std::string TypeNameOf(const OptionSpec& spec)
{
    if (spec.type == OptionType::Unsigned)
        return "N";
    if (spec.type != OptionType::Word)
        return "TEXT";
    std::string names;
    for (const std::string_view choice : spec.choices)
        names += (names.empty() ? "" : "|") + std::string(choice);
    return names;
}

// The stored options with the flags given over them; the flags passed their rules when parsed.
serve::ServeOptions RunOptions(CliSession& session, const ServeArguments& arguments)
{
    std::string note;
    const auto store = OpenExistingStore(session.home, note, session.storeWait);
    serve::ServeOptions options = store ? serve::LoadServeOptions(*store) : serve::ServeOptions{};
    for (const auto& [name, text] : arguments.given)
        serve::SetServeOption(options, name, text);
    return options;
}

std::string CountsLine(const serve::ServeCounts& counts)
{
    return "open " + std::to_string(counts.open) + ", served " + std::to_string(counts.served) +
           ", failed " + std::to_string(counts.failed) + ", refused " +
           std::to_string(counts.refused) + "; upstreams in use " +
           std::to_string(counts.upstreams.inUse) + ", set aside " +
           std::to_string(counts.upstreams.setAside);
}

int RunServe(CliSession& session, const ServeArguments& arguments)
{
    const serve::ServeOptions options = RunOptions(session, arguments);
    std::string error;
    auto plan = serve::PlanGateway(options, arguments.secrets, error);
    if (!plan)
        return Fail(session, error);
    for (const std::string& warning : plan->warnings)
        session.err << "tessival-cli: warning: --users-file: " << warning << '\n';

    ExportSelection selection;
    selection.filter = plan->filter;
    const std::vector<std::string>& types = plan->types;
    const std::vector<ProxyServer> entries = session.state.doc.Store().Read(
        [&](const ProxyList& list) { return SelectedEntries(list, selection); });
    auto upstreams = serve::ServableUpstreams(entries, types);
    // With none to serve through, serve starts all the same (clients hear 503) and checks the
    // list's other servable entries: those that pass join.
    std::vector<ProxyServer> dormant;
    if (upstreams.empty()) {
        selection.filter = ProxyFilter::All;
        dormant =
            serve::ServableUpstreams(session.state.doc.Store().Read([&](const ProxyList& list) {
                return SelectedEntries(list, selection);
            }),
                                     types);
        session.err << "tessival-cli: note: no " << options.filter
                    << " proxy servers of a type that can serve (HTTP, HTTPS, SOCKS4, SOCKS5) "
                       "in the list; checking "
                    << dormant.size() << " other entr" << (dormant.size() == 1 ? "y" : "ies")
                    << ", and clients hear 503 until one passes\n";
    }
    const std::size_t upstreamCount = upstreams.size();
    serve::ScoreFunction score;
    if (options.pick == "score") {
        std::string note;
        score = HistoryScore(HistorySnapshot::Read(session.home, note));
        if (!note.empty())
            session.err << "tessival-cli: note: " << note << '\n';
    }
    ServeFolderWatch watch(session.home, types, upstreams);
    auto facts = serve::ReadUpstreamFacts(session.home, upstreams);
    serve::UpstreamPool pool(std::move(upstreams), serve::MakePickRule(options.pick, score),
                             options.maxFailures, std::move(facts));
    serve::ServeLimits limits = plan->limits;
    limits.connectTimeoutMs = session.state.doc.GetCheckOptions().connectTimeoutMs;
    serve::ServeServer server(pool, plan->credentials, limits);
    server.SetRefusalLog([&session](const std::string& why) {
        session.err << "serve: refused a client: " + VisibleText(why) + "\n" << std::flush;
    });
    if (!options.cluster.empty()) {
        const auto url = serve::ParseClusterUrl(options.cluster);
        if (!url)
            return Fail(session, *serve::CheckClusterUrl(options.cluster));
        server.UseCluster(*url);
        server.SetNoticeLog([&session](const std::string& notice) {
            session.err << "serve: " << notice << '\n' << std::flush;
        });
    }
    if (!server.Listen(options.listen, error))
        return Fail(session, error);
    if (!options.adminListen.empty() &&
        !server.ListenAdmin(options.adminListen, plan->adminToken, {}, error))
        return Fail(session, "--admin-listen: " + error);
    // Each client carried holds two descriptors: its own and the upstream's.
    if (const auto allowed = ItemsTheOpenFilesLimitAllows(2); allowed < limits.maxConnections)
        session.err << "tessival-cli: note: the open-files limit allows about " << allowed
                    << " clients at once, fewer than --max-connections " << limits.maxConnections
                    << "\n";
    session.out << "serve: serving " << server.Address() << ':' << server.Port() << " through "
                << upstreamCount << " upstream" << (upstreamCount == 1 ? "" : "s") << " ("
                << options.pick << ")"
                << (plan->users            ? ", with a users file"
                    : options.user.empty() ? ""
                                           : ", with a password")
                << "; HTTP proxy and SOCKS5"
                << (options.cluster.empty() ? "" : "; sharing state through " + options.cluster)
                << "; Ctrl-C stops" << std::endl;
    if (!options.adminListen.empty())
        session.out << "serve: admin listener on "
                    << options.adminListen.substr(0, options.adminListen.rfind(':')) << ':'
                    << server.AdminPort() << (plan->adminToken.empty() ? "" : ", with a token")
                    << std::endl;

    const RunInterrupt interrupt;
    const TerminateStops terminate;
    std::atomic<bool> stop{false};
    std::thread loop([&] { server.Serve(stop); });

    // Suspects are probed within a second or so, set-aside upstreams (and, while none
    // serves, the list's other entries) every --recheck-minutes; off this thread, so the
    // saving and the counts go on.
    ServeProbes probes(session.state.doc, session.home, pool);
    const auto recheckEvery = std::chrono::minutes(options.recheckMinutes);
    auto nextRecheck = std::chrono::steady_clock::now() + recheckEvery;
    // While none serves, every client hears 503: the checks go round again soon.
    auto nextIdleRecheck = std::chrono::steady_clock::now() + kWatchEvery;
    const auto queueRecheck = [&] {
        for (auto& [index, entry] : pool.SetAsideEntries())
            probes.Queue(index, std::move(entry));
        if (pool.Counts().inUse == 0) {
            for (const ProxyServer& entry : dormant)
                probes.Queue(std::nullopt, entry);
        }
    };
    auto nextWatch = std::chrono::steady_clock::now() + kWatchEvery;

    const bool live = &session.err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
    std::vector<serve::LearnedStatus> unsaved;
    auto nextSave = std::chrono::steady_clock::now() + kSaveEvery;
    auto nextDraw = std::chrono::steady_clock::now();
    const auto save = [&](bool wait) {
        auto learned = pool.TakeLearned();
        unsaved.insert(unsaved.end(), learned.begin(), learned.end());
        std::string why;
        if (SaveLearned(session.home, unsaved, wait, why))
            unsaved.clear();
        else if (wait)
            session.err << (live ? "\r\x1b[K" : "") << "tessival-cli: warning: what serve's "
                        << "checks found could not be saved: " << why << '\n';
    };
    while (!interrupt.Flag()->load() && !terminate.Asked()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto now = std::chrono::steady_clock::now();
        if (live && now >= nextDraw) {
            session.err << "\r\x1b[Kserve: " << CountsLine(server.Counts()) << std::flush;
            nextDraw = now + kRedrawEvery;
        }
        if (now >= nextSave) {
            save(false);
            nextSave = now + kSaveEvery;
        }
        if (now >= nextWatch) {
            std::vector<ProxyServer> joined;
            std::vector<serve::UpstreamFacts> joinedFacts;
            if (watch.Changed(joined, joinedFacts))
                pool.Offer(std::move(joined), std::move(joinedFacts));
            for (auto& [index, entry] : pool.TakeSuspects())
                probes.Queue(index, std::move(entry));
            nextWatch = now + kWatchEvery;
        }
        if (now >= nextRecheck) {
            queueRecheck();
            nextRecheck = now + recheckEvery;
        } else if (now >= nextIdleRecheck && probes.Idle() && pool.Counts().inUse == 0) {
            queueRecheck();
            nextIdleRecheck = now + kIdleRecheckEvery;
        }
        probes.Start();
    }
    stop = true;
    loop.join();
    // An upstream lost just before the end is saved with the verify page's verdict too:
    // what traffic last suspected is probed first, for at most one check timeout (a second
    // Ctrl-C ends at once).
    auto suspects = pool.TakeSuspects();
    if (!suspects.empty() || !probes.Idle())
        session.out << "serve: checking the upstreams that just failed before saving; Ctrl-C "
                       "again ends at once"
                    << std::endl;
    for (auto& [index, entry] : suspects)
        probes.Queue(index, std::move(entry));
    probes.Finish(std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(session.state.doc.GetCheckOptions().checkTimeoutMs));
    if (live)
        session.err << "\r\x1b[K";
    save(true);
    session.out << "serve: stopped; " << CountsLine(server.Counts()) << '\n';
    return interrupt.Flag()->load() ? kExitStopped : kExitOk;
}

} // namespace

void DefineServeCommand(CommandSet& commands)
{
    auto arguments = std::make_shared<ServeArguments>();
    CLI::App& command = commands.Command(
        commands.Root(), "serve",
        "serve the list as one rotating proxy (HTTP proxy and SOCKS5 on one port) until Ctrl-C; "
        "each flag overrides the serve option of its name for this run (\"options\" lists them)",
        StateUse::Reads, [arguments](CliSession& s) { return RunServe(s, *arguments); });
    // One flag for each serve option, under the option's rule and help.
    for (const BoundOption<serve::ServeOptions>& bound : serve::ServeOptionFields()) {
        const OptionSpec& spec = OptionNamed(bound.name);
        const std::string_view name = bound.name;
        const std::string defaultText =
            spec.defaultText.empty() ? std::string("\"\"") : std::string(spec.defaultText);
        command
            .add_option_function<std::string>(
                FlagOf(name),
                [arguments, name](const std::string& text) { arguments->given[name] = text; },
                OptionMeaning(spec) + " [option " + std::string(name) + ", default " + defaultText +
                    "]")
            ->type_name(TypeNameOf(spec))
            ->check([&bound](const std::string& text) -> std::string {
                serve::ServeOptions scratch;
                const auto refusal = SetBound(bound, scratch, text);
                return refusal ? text + ": " + *refusal : std::string();
            });
    }
    auto* password = command.add_option(
        "--password", arguments->secrets.password,
        "password clients must give; other users can see it in the process list for a moment "
        "after the start: prefer --password-file or " +
            std::string(serve::kServePasswordVariable));
    command.get_option("--password-file")->excludes(password);
    auto* token = command.add_option(
        "--admin-token", arguments->secrets.adminToken,
        "bearer token every admin request must carry; other users can see it in the process "
        "list for a moment after the start: prefer --admin-token-file or " +
            std::string(serve::kAdminTokenVariable));
    command.get_option("--admin-token-file")->excludes(token);
}

} // namespace tessival::cli
