/*
 * Implements "history", which shows the checks kept in the database for the proxies that one ENTRY
 * names, or forgets them with --clear. The argument is parsed into an address, a port and an
 * optional type and login. The list's matching entries are found; when none remain, one key is
 * guessed for each fitting type, so a removed entry's history can still be reached. Each entry
 * then gets a summary line and a table of its checks, or has its checks deleted and counted.
 */
#include "app/cli/HistoryCommand.h"

#include "app/cli/RowArguments.h"
#include "app/cli/SessionStore.h"
#include "app/cli/TerminalText.h"
#include "core/ListFiles.h"
#include "core/ProxyList.h"
#include "core/StoredEntry.h"
#include "core/TessivalDoc.h"
#include "history/CheckHistory.h"
#include "store/EntryFacts.h"
#include "system/ProxyEndpoint.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

namespace tessival::cli {

namespace {

// What ENTRY names: the key fields it gives; a missing type matches any.
struct EntryName {
    std::optional<std::string> type;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    // When absent, any login matches; when present, both user and password must match exactly. So
    // "u@" and "u:@" both name user "u" with an empty password.
    std::optional<std::pair<std::string, std::string>> credentials;
};

// Upper-cases `text` letter by letter and compares it with each entry of kProxyTypes, so
// lower-case input can match. The result uses the list's own spelling.
std::optional<std::string> KnownType(std::string_view text)
{
    for (const std::string_view type : kProxyTypes) {
        if (text.size() == type.size() &&
            std::equal(text.begin(), text.end(), type.begin(),
                       [](char a, char b) { return std::toupper(a) == b; }))
            return std::string(type);
    }
    return std::nullopt;
}

// ADDRESS:PORT, ADDRESS:PORT@TYPE (as the check's lines name it), or
// TYPE://[USER:PASSWORD@]ADDRESS:PORT (as "export" writes it).
std::optional<EntryName> ParseEntryName(std::string_view text, std::string& why)
{
    EntryName name;
    if (const auto scheme = text.find("://"); scheme != std::string_view::npos) {
        name.type = KnownType(text.substr(0, scheme));
        if (!name.type) {
            why = "unknown proxy type " + std::string(text.substr(0, scheme));
            return std::nullopt;
        }
        text.remove_prefix(scheme + 3);
        if (const auto at = text.rfind('@'); at != std::string_view::npos) {
            const std::string_view login = text.substr(0, at);
            const auto colon = login.find(':');
            name.credentials = {std::string(login.substr(0, colon)),
                                colon == std::string_view::npos
                                    ? std::string()
                                    : std::string(login.substr(colon + 1))};
            text.remove_prefix(at + 1);
        }
    } else if (const auto at = text.rfind('@'); at != std::string_view::npos) {
        name.type = KnownType(text.substr(at + 1));
        if (!name.type) {
            why = "unknown proxy type " + std::string(text.substr(at + 1));
            return std::nullopt;
        }
        text = text.substr(0, at);
    }
    const auto endpoint = ParseDottedProxyAddress(text);
    if (!endpoint) {
        why =
            "\"" + std::string(text) + "\" is not ADDRESS:PORT (a dotted IPv4 address and a port)";
        return std::nullopt;
    }
    in_addr parsed{};
    inet_pton(AF_INET, endpoint->host.c_str(), &parsed);
    // name.address holds the host-order value that Names and NamedEntries compare with the
    // entries' addresses.
    name.address = ntohl(parsed.s_addr);
    name.port = endpoint->port;
    return name;
}

// Address and port must always be equal; type and login only count when the name gives them.
bool Names(const EntryName& name, const ProxyServer& entry)
{
    return entry.address == name.address && entry.port == name.port &&
           (!name.type || *name.type == entry.type) &&
           (!name.credentials ||
            (name.credentials->first == entry.user && name.credentials->second == entry.password));
}

// The list's entries that ENTRY names; for one no longer in the list, the keys it names
// without the list's help (its history outlives it).
std::vector<ProxyServer> NamedEntries(const CTessivalDoc& doc, const EntryName& name)
{
    std::vector<ProxyServer> named;
    // Walked, not read into a list: only the few entries named are copied.
    ForEachProxy(doc, [&](const ProxyFields& fields) {
        if (fields.address != name.address || fields.port != name.port)
            return;
        // Type and login need the whole entry, so they are checked only after conversion.
        ProxyServer entry = StoredEntry(fields).ToServer();
        if (Names(name, entry))
            named.push_back(std::move(entry));
    });
    if (!named.empty())
        return named;
    for (const std::string_view type : kProxyTypes) {
        if (name.type && *name.type != type)
            continue;
        ProxyServer guess;
        guess.type = std::string(type);
        guess.address = name.address;
        guess.port = name.port;
        if (name.credentials) {
            guess.user = name.credentials->first;
            guess.password = name.credentials->second;
        }
        named.push_back(guess);
    }
    return named;
}

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// A working check shows "Working". Any other shows what StatusText gives for a ProxyServer that
// carries only that check's status.
std::string ResultText(const HistoryCheck& check)
{
    ProxyServer shown;
    shown.status = check.status;
    return check.Working() ? "Working" : StatusText(shown);
}

// Entries of one address, port and type differ by their login: the heading names the user
// (never the password), and tells logins of one user apart by their place in the list.
std::string Heading(const ProxyServer& entry, const std::vector<ProxyServer>& named)
{
    std::string heading = AddressPortTypeText(entry);
    const auto sameUser = [&entry](const ProxyServer& other) {
        return other.address == entry.address && other.port == entry.port &&
               other.type == entry.type && other.user == entry.user;
    };
    if (!entry.user.empty())
        heading += " user " + entry.user;
    else if (!entry.password.empty())
        heading += " without user";
    // `entry` must be an element of `named` itself, since its place is found by address. Example:
    // three such entries with user "a" get "(password 1)", "(password 2)" and "(password 3)" in
    // list order.
    if (std::count_if(named.begin(), named.end(), sameUser) > 1) {
        std::size_t place = 1;
        for (const ProxyServer& other : named) {
            if (&other == &entry)
                break;
            place += sameUser(other) ? 1 : 0;
        }
        heading += " (password " + std::to_string(place) + ")";
    }
    return VisibleText(heading);
}

void WriteHistory(CliSession& session, const std::string& heading,
                  const std::vector<HistoryCheck>& checks)
{
    // Summarize sees the checks in the reverse of the table's row order.
    const HistorySummary summary =
        Summarize(std::vector<HistoryCheck>(checks.rbegin(), checks.rend()));
    session.out << heading << ": " << checks.size() << (checks.size() == 1 ? " check" : " checks")
                << ", working " << SuccessRateText(summary);
    // The median and the last working time appear only when some check succeeded.
    if (summary.successes > 0)
        session.out << ", median " << Seconds(summary.medianSeconds) << ", last working "
                    << LastCheckedText(summary.lastWorking) << " UTC";
    session.out << ", consecutive failures " << summary.consecutiveFailures << '\n';
    std::vector<std::vector<std::string>> rows;
    // Time is blank for a check that did not work, and Retry is blank for attempt 0.
    for (const HistoryCheck& check : checks)
        rows.push_back({LastCheckedText(check.checkedAt), ResultText(check),
                        check.Working() ? Seconds(check.seconds) : std::string(),
                        VisibleText(check.reason), check.level, VisibleText(check.exitAddress),
                        check.attempt == 0 ? std::string() : std::to_string(check.attempt)});
    WriteTextTable(
        session.out,
        {"Checked (UTC)", "Result", "Time", "Reason", "Anonymity", "Exit Address", "Retry"}, rows);
}

struct HistoryArguments {
    std::string entry;
    bool clear = false;
};

int RunHistory(CliSession& session, const HistoryArguments& arguments)
{
    std::string why;
    const auto name = ParseEntryName(arguments.entry, why);
    if (!name)
        return Fail(session, why);
    // Reading never creates the database: without one, nothing was kept.
    std::error_code error;
    // An error while checking for the file also counts as having no database.
    if (!std::filesystem::exists(session.home / kStoreFileName, error)) {
        session.out << "no checks kept for " << VisibleText(arguments.entry) << '\n';
        return kExitOk;
    }
    // Only --clear opens the database for writing. History tables are created only on a writable
    // store, so a read-only one is read as it is.
    auto store = arguments.clear ? OpenSessionStoreToWrite(session) : OpenSessionStore(session);
    if (!store || (!store->ReadOnly() && !CreateHistoryTables(*store)))
        return Fail(session, "the history cannot be read without the database");
    bool any = false;
    const std::vector<ProxyServer> named = NamedEntries(session.state.doc, *name);
    for (const ProxyServer& entry : named) {
        if (arguments.clear) {
            const std::int64_t dropped = ClearEntryHistory(*store, entry);
            // A negative count means the delete failed and stops the command, possibly after
            // earlier entries were already cleared.
            if (dropped < 0)
                return Fail(session,
                            "the history could not be cleared in " + store->Path().string());
            if (dropped > 0)
                session.out << Heading(entry, named) << ": " << dropped
                            << (dropped == 1 ? " check" : " checks") << " forgotten\n";
            any = any || dropped > 0;
            continue;
        }
        const auto checks = ReadEntryHistory(*store, entry);
        if (checks.empty())
            continue;
        // A blank line separates each entry's block from the one before it.
        if (any)
            session.out << '\n';
        WriteHistory(session, Heading(entry, named), checks);
        any = true;
    }
    // This is also printed when none of the named entries had anything kept or cleared.
    if (!any)
        session.out << "no checks kept for " << VisibleText(arguments.entry) << '\n';
    return kExitOk;
}

} // namespace

void DefineHistoryCommand(CommandSet& commands)
{
    // The parser fills these arguments and the body reads them later, so the shared_ptr keeps them
    // alive after this function returns.
    auto arguments = std::make_shared<HistoryArguments>();
    CLI::App& history = commands.Command(
        commands.Root(), "history", "show the kept checks of a proxy (or forget them)",
        StateUse::Reads, [arguments](CliSession& s) { return RunHistory(s, *arguments); });
    history
        .add_option("ENTRY", arguments->entry,
                    "ADDRESS:PORT, ADDRESS:PORT@TYPE or TYPE://[USER:PASSWORD@]ADDRESS:PORT")
        ->required();
    history.add_flag("--clear", arguments->clear, "forget the checks kept of the entry");
}

} // namespace tessival::cli
