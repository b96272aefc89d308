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
#include "engine/TcpListen.h"
#include "export/ExportSelection.h"
#include "history/ReliabilityRanking.h"
#include "serve/ServeServer.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace tessival::cli {

namespace {

constexpr const char* kDefaultListen = "127.0.0.1:8877";
constexpr auto kSaveEvery = std::chrono::seconds(30);
constexpr auto kRedrawEvery = std::chrono::milliseconds(500);

struct ServeArguments {
    std::string listen = kDefaultListen;
    std::string filter = "working";
    std::string types;
    std::string pick = "round-robin";
    std::string user;
    std::string password;
    std::string passwordFile;
    std::string idleTimeout = "5m";
    std::uint32_t maxFailures = 3;
    std::size_t maxConnections = serve::ServeLimits{}.maxConnections;
    std::string rotate = "request";
    std::uint32_t sessionMinutes = 10;
    std::uint32_t recheckMinutes = 10;
    std::string adminListen;
    std::string adminToken;
    std::string adminTokenFile;
};

std::vector<std::string> SplitTypes(const std::string& text)
{
    std::vector<std::string> types;
    std::stringstream in(text);
    std::string type;
    while (std::getline(in, type, ',')) {
        if (!type.empty())
            types.push_back(type);
    }
    return types;
}

constexpr const char* kPasswordVariable = "TESSIVAL_SERVE_PASSWORD";
constexpr const char* kAdminTokenVariable = "TESSIVAL_ADMIN_TOKEN";
constexpr auto kWatchEvery = std::chrono::seconds(1);
constexpr auto kIdleRecheckEvery = std::chrono::seconds(5);
constexpr std::uint64_t kMaxIdleSeconds = 24 * 60 * 60;

// "90" or "90s" seconds, "5m" minutes, "1h" hours; nothing when it is none of them or out of
// range (1 s to 24 h).
std::optional<std::uint32_t> IdleTimeoutSeconds(const std::string& text)
{
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    std::uint64_t scale = 0;
    if (unit.empty() || unit == "s")
        scale = 1;
    else if (unit == "m")
        scale = 60;
    else if (unit == "h")
        scale = 3600;
    if (scale == 0 || number == 0 || number > kMaxIdleSeconds / scale)
        return std::nullopt;
    return static_cast<std::uint32_t>(number * scale);
}

// The front's password from the file's first line, without its line end.
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line)) {
        error = "cannot read a password from " + path;
        return std::nullopt;
    }
    if (line.ends_with('\r'))
        line.pop_back();
    if (line.empty()) {
        error = "the first line of " + path + " is empty: it must hold the password";
        return std::nullopt;
    }
    return line;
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
    if (const auto bad = CheckAddressPort(arguments.listen))
        return Fail(session, *bad);
    std::string password = arguments.password;
    if (!arguments.passwordFile.empty()) {
        std::string error;
        const auto read = ReadPasswordFile(arguments.passwordFile, error);
        if (!read)
            return Fail(session, error);
        password = *read;
    } else if (const char* variable = std::getenv(kPasswordVariable);
               password.empty() && variable && *variable) {
        password = variable;
    }
    if (arguments.user.empty() != password.empty())
        return Fail(session, "--user and --password go together (the password may also come "
                             "from --password-file or " +
                                 std::string(kPasswordVariable) + ")");
    if (!IsLoopbackAddressPort(arguments.listen) && arguments.user.empty())
        return Fail(session, "serving " + arguments.listen +
                                 " lets other hosts in: give --user and --password, or listen "
                                 "on 127.0.0.1");
    std::string adminToken = arguments.adminToken;
    if (!arguments.adminTokenFile.empty()) {
        std::string error;
        const auto read = ReadPasswordFile(arguments.adminTokenFile, error);
        if (!read)
            return Fail(session, error);
        adminToken = *read;
    } else if (const char* variable = std::getenv(kAdminTokenVariable);
               adminToken.empty() && variable && *variable) {
        adminToken = variable;
    }
    if (!arguments.adminListen.empty()) {
        if (const auto bad = CheckListenAddressPort(arguments.adminListen))
            return Fail(session, "--admin-listen: " + *bad);
        if (!IsLoopbackAddressPort(arguments.adminListen) && adminToken.empty())
            return Fail(session, "an admin listener on " + arguments.adminListen +
                                     " lets other hosts in: give --admin-token (or "
                                     "--admin-token-file, or " +
                                     std::string(kAdminTokenVariable) +
                                     "), or listen on 127.0.0.1");
    } else if (!adminToken.empty()) {
        return Fail(session, "--admin-token needs --admin-listen");
    }

    ExportSelection selection;
    selection.filter = arguments.filter == "all"           ? ProxyFilter::All
                       : arguments.filter == "not-working" ? ProxyFilter::NotWorking
                                                           : ProxyFilter::Working;
    const std::vector<std::string> types = SplitTypes(arguments.types);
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
        session.err << "tessival-cli: note: no " << arguments.filter
                    << " proxy servers of a type that can serve (HTTP, HTTPS, SOCKS4, SOCKS5) "
                       "in the list; checking "
                    << dormant.size() << " other entr" << (dormant.size() == 1 ? "y" : "ies")
                    << ", and clients hear 503 until one passes\n";
    }
    const std::size_t upstreamCount = upstreams.size();
    serve::ScoreFunction score;
    if (arguments.pick == "score") {
        std::string note;
        score = HistoryScore(HistorySnapshot::Read(session.home, note));
        if (!note.empty())
            session.err << "tessival-cli: note: " << note << '\n';
    }
    ServeFolderWatch watch(session.home, types, upstreams);
    auto facts = ReadUpstreamFacts(session.home, upstreams);
    serve::UpstreamPool pool(std::move(upstreams), serve::MakePickRule(arguments.pick, score),
                             arguments.maxFailures, std::move(facts));
    serve::ServeLimits limits;
    limits.rotatePerRequest = arguments.rotate == "request";
    limits.sessionMs = arguments.sessionMinutes * 60u * 1000u;
    limits.maxConnections = arguments.maxConnections;
    limits.connectTimeoutMs = session.state.doc.GetCheckOptions().connectTimeoutMs;
    limits.idleTimeoutMs = *IdleTimeoutSeconds(arguments.idleTimeout) * 1000;
    serve::ServeServer server(pool, {arguments.user, password}, limits);
    server.SetRefusalLog([&session](const std::string& why) {
        session.err << "serve: refused a client: " + VisibleText(why) + "\n" << std::flush;
    });
    std::string error;
    if (!server.Listen(arguments.listen, error))
        return Fail(session, error);
    if (!arguments.adminListen.empty() &&
        !server.ListenAdmin(arguments.adminListen, adminToken, {}, error))
        return Fail(session, "--admin-listen: " + error);
    // Each client carried holds two descriptors: its own and the upstream's.
    if (const auto allowed = ItemsTheOpenFilesLimitAllows(2); allowed < limits.maxConnections)
        session.err << "tessival-cli: note: the open-files limit allows about " << allowed
                    << " clients at once, fewer than --max-connections " << limits.maxConnections
                    << "\n";
    session.out << "serve: serving " << server.Address() << ':' << server.Port() << " through "
                << upstreamCount << " upstream" << (upstreamCount == 1 ? "" : "s") << " ("
                << arguments.pick << ")" << (arguments.user.empty() ? "" : ", with a password")
                << "; HTTP proxy and SOCKS5; Ctrl-C stops" << std::endl;
    if (!arguments.adminListen.empty())
        session.out << "serve: admin listener on "
                    << arguments.adminListen.substr(0, arguments.adminListen.rfind(':')) << ':'
                    << server.AdminPort() << (adminToken.empty() ? "" : ", with a token")
                    << std::endl;

    const RunInterrupt interrupt;
    const TerminateStops terminate;
    std::atomic<bool> stop{false};
    std::thread loop([&] { server.Serve(stop); });

    // Suspects are probed within a second or so, set-aside upstreams (and, while none
    // serves, the list's other entries) every --recheck-minutes; off this thread, so the
    // saving and the counts go on.
    ServeProbes probes(session.state.doc, session.home, pool, stop);
    const auto recheckEvery = std::chrono::minutes(arguments.recheckMinutes);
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
    probes.Join();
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
        "serve the list as one rotating proxy (HTTP proxy and SOCKS5 on one port) until Ctrl-C",
        StateUse::Reads, [arguments](CliSession& s) { return RunServe(s, *arguments); });
    command.add_option("--listen", arguments->listen,
                       "ADDRESS:PORT to serve on (default 127.0.0.1:8877; any other address than "
                       "loopback needs --user and a password)");
    command
        .add_option("--filter", arguments->filter, "all, working or not-working (default working)")
        ->check(CLI::IsMember({"all", "working", "not-working"}));
    command
        .add_option("--type", arguments->types,
                    "only these types, comma-separated: HTTP, HTTPS, SOCKS4, SOCKS5 (default all)")
        ->check([](const std::string& text) -> std::string {
            for (const std::string& type : SplitTypes(text)) {
                if (!serve::UpstreamKindOf(type))
                    return "not a type that can serve: " + type;
            }
            return {};
        });
    std::vector<std::string> rules(std::begin(serve::kPickRuleNames),
                                   std::end(serve::kPickRuleNames));
    command
        .add_option("--pick", arguments->pick,
                    "round-robin, fastest (by the last check's time), random or score "
                    "(the most reliable by its check history; default round-robin)")
        ->check(CLI::IsMember(rules));
    command.add_option("--user", arguments->user, "user name clients must give");
    auto* password = command.add_option(
        "--password", arguments->password,
        "password clients must give; other users can see it in the process list for a moment "
        "after the start: prefer --password-file or " +
            std::string(kPasswordVariable));
    command
        .add_option("--password-file", arguments->passwordFile,
                    "FILE whose first line is the password clients must give (or set " +
                        std::string(kPasswordVariable) + ")")
        ->excludes(password);
    command
        .add_option("--idle-timeout", arguments->idleTimeout,
                    "a tunnel that carries nothing for so long is closed: seconds, or a number "
                    "with s, m or h such as 90s, 5m, 1h (1 s to 24 h; default 5m)")
        ->check([](const std::string& text) -> std::string {
            return IdleTimeoutSeconds(text) ? std::string()
                                            : "not a duration from 1 s to 24 h: " + text;
        });
    command
        .add_option("--max-failures", arguments->maxFailures,
                    "failures of its own in a row that set an upstream aside for the session "
                    "(a target's failures skip only that site; default 3)")
        ->check(CLI::Range(1u, 1000000u));
    command
        .add_option("--max-connections", arguments->maxConnections,
                    "client connections served at once; at the limit the tunnel idle the longest "
                    "is closed for a new client, or else the new one is refused (default 1024)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{100000}));
    command
        .add_option("--rotate", arguments->rotate,
                    "request: each plain HTTP request on a kept-alive client connection may go "
                    "through another upstream; connection: one upstream per client connection "
                    "(default request; CONNECT and SOCKS5 always keep one upstream per tunnel)")
        ->check(CLI::IsMember({"request", "connection"}));
    command
        .add_option("--session-minutes", arguments->sessionMinutes,
                    "how long a client user name with session-ID stays on one upstream "
                    "(default 10)")
        ->check(CLI::Range(1u, 24u * 60u));
    command
        .add_option("--recheck-minutes", arguments->recheckMinutes,
                    "set-aside upstreams are checked again this often (every few seconds "
                    "while none serves) and return when they pass (default 10)")
        ->check(CLI::Range(1u, 24u * 60u));
    command.add_option("--admin-listen", arguments->adminListen,
                       "ADDRESS:PORT of the admin listener, ADDRESS being IPv4, localhost or "
                       "[IPv6] (GET /metrics, /proxies, /proxy, /health; off by default; any "
                       "other address than loopback needs a token)");
    auto* token = command.add_option(
        "--admin-token", arguments->adminToken,
        "bearer token every admin request must carry; other users can see it in the process "
        "list for a moment after the start: prefer --admin-token-file or " +
            std::string(kAdminTokenVariable));
    command
        .add_option("--admin-token-file", arguments->adminTokenFile,
                    "FILE whose first line is the admin token (or set " +
                        std::string(kAdminTokenVariable) + ")")
        ->excludes(token);
}

} // namespace tessival::cli
