/*
 * Holds the table of options and the text rules for each kind of value. Each entry gives an
 * option's name, kind of value, home (settings file, profile, startup entry or database), default
 * text, help, and, for settings-file entries, a token and a member pointer into one group of
 * SettingsOptions. ParseOption turns typed text into an OptionValue and FormatOption turns it
 * back. Both go by the entry's type, and by its home for how strict the rule is and how a refusal
 * is worded. ReadSettingsOption and WriteSettingsOption visit an entry's member pointer to reach
 * the right field, and CollectSettingsOptions and ApplySettingsOptions move the four groups out of
 * and into AppState.
 */
#include "core/OptionRegistry.h"

#include "core/AppState.h"
#include "core/FieldChecks.h"
#include "core/Ipv4.h"
#include "core/ProxyServer.h"
#include "core/ThreadLimit.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <charconv>

namespace tessival {

namespace {

// A Choice option holds the index of its word in this array, not the word. FormatOption prints
// choices[number] and ParseOption stores the position it matched, so reordering these words makes
// a held number name a different word.
constexpr std::string_view kTimedCheckProxies[] = {"all", "working", "not-working"};
// Also held as an index, so "time" is 0 and "reliability" is 1 for check.best-by.
constexpr std::string_view kBestBy[] = {"time", "reliability"};

// The spin buttons' range of the timeouts and the run pages: the dialog lets more be typed, but
// the command line keeps to it, as 0 would stop every run.
constexpr UnsignedRange kSpinRange{1, 999999};

// Held in milliseconds, typed in whole seconds: the seconds the accept rule keeps.
constexpr UnsignedRange SecondsOf(UnsignedRange ms)
{
    // Turns a millisecond range into the whole seconds whose multiple of 1000 stays inside it: the
    // minimum rounds up and the maximum rounds down. For example, {1500, 60000} ms gives {2, 60},
    // since 1 s would be 1000 ms and fall below 1500.
    return {(ms.min + 999) / 1000, ms.max / 1000};
}

// Typed and held in minutes, so unlike the Seconds options it needs no conversion.
constexpr UnsignedRange kTimedCheckIntervalRange{kMinTimedCheckIntervalMinutes,
                                                 kMaxTimedCheckIntervalMinutes};
constexpr UnsignedRange kNotZero{1, 0xFFFFFFFFu};
// Port 0 is left out; 65535 is the largest value a 16-bit port holds.
constexpr UnsignedRange kPortRange{1, 65535};

using T = OptionType;
using H = OptionHome;

// The element type and count are deduced from the initializers. OptionNamed falls back to the
// first entry, so whatever sits at the front is what an unknown name resolves to. Entries without
// .field hold std::monostate, so the settings reads and writes below skip them. For a Seconds
// entry, .range bounds the typed seconds while the field holds milliseconds: check.connect-timeout
// at its maximum 999999 s becomes 999999000 ms, which still fits in 32 bits.
const std::array kOptions = {
    // The settings file's, in the order of the options dialog's pages.
    OptionSpec{.name = "timed-check.enabled",
               .type = T::Flag,
               .home = H::SettingsFile,
               .defaultText = "off",
               .help = "check the proxies on a timer while the desktop program runs",
               .token = 16,
               .field = &GeneralOptions::timedCheckOn},
    OptionSpec{.name = "timed-check.proxies",
               .type = T::Choice,
               .home = H::SettingsFile,
               .choices = kTimedCheckProxies,
               .defaultText = "not-working",
               .help = "which proxies the timed check checks",
               .token = 17,
               .field = &GeneralOptions::timedCheckProxies},
    OptionSpec{.name = "timed-check.interval",
               .type = T::Unsigned,
               .home = H::SettingsFile,
               .range = kTimedCheckIntervalRange,
               .dialogChecksRange = true,
               .defaultText = "180",
               .help = "minutes between timed checks",
               .token = 18,
               .field = &GeneralOptions::timedCheckIntervalMinutes},
    OptionSpec{.name = "startup.minimize-window",
               .type = T::Flag,
               .home = H::Profile,
               .defaultText = "off",
               .help = "start the desktop program minimized to the tray"},
    OptionSpec{.name = "startup.run-at-login",
               .type = T::Flag,
               .home = H::StartupEntry,
               .defaultText = "off",
               .help = "start the desktop program of this copy at log-in"},
    OptionSpec{.name = "check.connect-timeout",
               .type = T::Seconds,
               .home = H::SettingsFile,
               .range = kSpinRange,
               .defaultText = "5",
               .help = "longest wait for a connection to a proxy",
               .token = 28,
               .field = &CheckOptions::connectTimeoutMs},
    OptionSpec{.name = "check.timeout",
               .type = T::Seconds,
               .home = H::SettingsFile,
               .range = kSpinRange,
               .defaultText = "45",
               .help = "longest wait for a proxy's whole answer",
               .token = 29,
               .field = &CheckOptions::checkTimeoutMs},
    OptionSpec{.name = "check.threads",
               .type = T::Unsigned,
               .home = H::SettingsFile,
               .range = {1, kMaxRunThreads},
               .dialogChecksRange = true,
               .defaultText = "30",
               .help = "proxies checked at once",
               .token = 30,
               .field = &CheckOptions::threads},
    OptionSpec{.name = "check.auto-set-browser-proxy",
               .type = T::Flag,
               .home = H::SettingsFile,
               .defaultText = "off",
               .help = "after a check, make the fastest working HTTP proxy the desktop's proxy",
               .token = 31,
               .field = &CheckOptions::autoSetBrowserProxy},
    OptionSpec{.name = "check.auto-delete-not-working",
               .type = T::Flag,
               .home = H::SettingsFile,
               .defaultText = "off",
               .help = "after a check, delete the proxies that failed",
               .token = 32,
               .field = &CheckOptions::autoDeleteNotWorking},
    OptionSpec{.name = "check.auto-select-best",
               .type = T::Flag,
               .home = H::SettingsFile,
               .defaultText = "off",
               .help = "after a check, tick the fastest proxies",
               .token = 33,
               .field = &CheckOptions::autoSelectBest},
    OptionSpec{.name = "check.best-count",
               .type = T::Unsigned,
               .home = H::SettingsFile,
               .range = kBestCountRange,
               .dialogChecksRange = true,
               .defaultText = "10",
               .help = "how many proxies auto-select-best ticks",
               .token = 34,
               .field = &CheckOptions::bestCount},
    OptionSpec{.name = "download.connect-timeout",
               .type = T::Seconds,
               .home = H::SettingsFile,
               .range = SecondsOf(kDownloadConnectTimeoutMsRange),
               .accepts = kDownloadConnectTimeoutMsRange,
               .spin = kSpinRange,
               .defaultText = "5",
               .help = "longest wait for a connection to a page",
               .token = 19,
               .field = &DownloadOptions::connectTimeoutMs},
    OptionSpec{.name = "download.timeout",
               .type = T::Seconds,
               .home = H::SettingsFile,
               .range = SecondsOf(kDownloadTimeoutMsRange),
               .accepts = kDownloadTimeoutMsRange,
               .spin = kSpinRange,
               .defaultText = "30",
               .help = "longest wait for the next bytes of a page",
               .token = 20,
               .field = &DownloadOptions::downloadTimeoutMs},
    OptionSpec{.name = "download.threads",
               .type = T::Unsigned,
               .home = H::SettingsFile,
               .range = kDownloadThreadsRange,
               .accepts = kDownloadThreadsRange,
               .spin = kSpinRange,
               .defaultText = "10",
               .help = "pages fetched at once",
               .token = 21,
               .field = &DownloadOptions::threads},
    OptionSpec{.name = "download.default-type",
               .type = T::Word,
               .home = H::SettingsFile,
               .choices = kProxyTypes,
               .caseless = true,
               .defaultText = "HTTP",
               .help = "type of the proxies a page names without a marker",
               .token = 22,
               .field = &DownloadOptions::defaultProxyType},
    OptionSpec{.name = "download.use-proxy",
               .type = T::Flag,
               .home = H::SettingsFile,
               .defaultText = "off",
               .help = "fetch the pages through a proxy",
               .token = 23,
               .field = &DownloadOptions::useProxy},
    OptionSpec{.name = "download.proxy-address",
               .type = T::Address,
               .home = H::SettingsFile,
               .accepts = kNotZero,
               .defaultText = "192.168.0.1",
               .help = "address of the proxy downloads go through",
               .token = 24,
               .field = &DownloadOptions::proxyAddress},
    OptionSpec{.name = "download.proxy-port",
               .type = T::Unsigned,
               .home = H::SettingsFile,
               .range = kPortRange,
               .accepts = kPortRange,
               .dialogChecksRange = true,
               .defaultText = "8080",
               .help = "port of the proxy downloads go through",
               .token = 25,
               .field = &DownloadOptions::proxyPort},
    OptionSpec{.name = "scan.connect-timeout",
               .type = T::Seconds,
               .home = H::SettingsFile,
               .range = SecondsOf(kScanConnectTimeoutMsRange),
               .accepts = kScanConnectTimeoutMsRange,
               .spin = kSpinRange,
               .defaultText = "5",
               .help = "longest wait for an address to accept",
               .token = 26,
               .field = &ScanOptions::connectTimeoutMs},
    OptionSpec{.name = "scan.threads",
               .type = T::Unsigned,
               .home = H::SettingsFile,
               .range = kScanThreadsRange,
               .accepts = kScanThreadsRange,
               .spin = kSpinRange,
               .defaultText = "30",
               .help = "addresses tried at once",
               .token = 27,
               .field = &ScanOptions::threads},

    // The database's: verifying, then history, then keeping the list fresh.
    OptionSpec{.name = "check.end-to-end",
               .type = T::Flag,
               .home = H::Database,
               .defaultText = "on",
               .help = "judge every type by fetching the verify page through the proxy (on|off)"},
    OptionSpec{.name = "check.judge-url",
               .type = T::Text,
               .home = H::Database,
               .help = "pages that echo each request, for anonymity and exit address (URLs "
                       "separated by spaces, asked in order until one answers; or \"\")"},
    OptionSpec{.name = "check.country-database",
               .type = T::Text,
               .home = H::Database,
               .help = "a .mmdb file for the exit address's country (\"\": Debian's "
                       "geoip-database)"},
    OptionSpec{.name = "check.ca-file",
               .type = T::Text,
               .home = H::Database,
               .help = "a PEM file of authorities trusted beside the system's for verify pages, "
                       "judges and the target (\"\": the system's; check --ca-bundle overrides "
                       "it)"},
    OptionSpec{.name = "check.target-url",
               .type = T::Text,
               .home = H::Database,
               .help = "a page every proxy that passed must also fetch (URL, or \"\": none)"},
    OptionSpec{.name = "check.target-string",
               .type = T::Text,
               .home = H::Database,
               .help = "text the target's answer must hold (\"\": any)"},
    OptionSpec{.name = "check.target-status",
               .type = T::Unsigned,
               .home = H::Database,
               .range = {100, 599},
               .valueWords = "an HTTP status",
               .defaultText = "200",
               .help = "the HTTP status the target must answer with (100 to 599)"},
    OptionSpec{.name = "check.detect-type",
               .type = T::Flag,
               .home = H::Database,
               .defaultText = "on",
               .help = "mark entries imported or downloaded without a type, and find their type "
                       "at the next check (on|off)"},
    OptionSpec{.name = "check.retries",
               .type = T::Unsigned,
               .home = H::Database,
               .range = {0, 10},
               .defaultText = "1",
               .help = "probe a failed proxy again after the rest, this many times (0-10)"},
    OptionSpec{.name = "check.remove-after-failures",
               .type = T::Unsigned,
               .home = H::Database,
               .range = {0, 1000},
               .defaultText = "0",
               .help = "after a check, remove proxies that failed this many checks in a row (0: "
                       "never)"},
    OptionSpec{.name = "history.keep-checks",
               .type = T::Unsigned,
               .home = H::Database,
               .range = {1, 1000},
               .defaultText = "30",
               .help = "checks kept in each proxy's history (1-1000)"},
    OptionSpec{.name = "history.keep-days",
               .type = T::Unsigned,
               .home = H::Database,
               .range = {1, 3650},
               .defaultText = "90",
               .help = "days a check is kept in the history (1-3650)"},
    OptionSpec{.name = "check.best-by",
               .type = T::Choice,
               .home = H::Database,
               .choices = kBestBy,
               .defaultText = "time",
               .help = "\"Select the best N\" and the browser proxy by time or reliability"},
    OptionSpec{.name = "download.disable-after-failures",
               .type = T::Unsigned,
               .home = H::Database,
               .range = {0, 1000},
               .defaultText = "3",
               .help = "disable a web resource after this many failed downloads in a row (0: "
                       "never)"},
    OptionSpec{.name = "download.max-entries-per-page",
               .type = T::Unsigned,
               .home = H::Database,
               .range = {1, 100000000},
               .defaultText = "200000",
               .help = "distinct entries one page may name; a page naming more fails, keeping "
                       "those before the cut (1-100000000)"},
    OptionSpec{.name = "check.recheck-hours",
               .type = T::Unsigned,
               .home = H::Database,
               .range = {1, 24 * 365},
               .defaultText = "6",
               .help = "hours after its last check a working proxy is due again (failing ones "
                       "wait twice as long per failure, at most a week)"},
    OptionSpec{.name = "timed-check.download-first",
               .type = T::Flag,
               .home = H::Database,
               .defaultText = "off",
               .help = "the desktop's timed check downloads first (on or off)"},

    // Serving, kept in the database too: `tessival-cli serve` and the desktop's serving read
    // them, and each serve flag of the same name overrides its option for one run.
    OptionSpec{.name = kServeListenOption,
               .type = T::Text,
               .home = H::Database,
               .defaultText = "127.0.0.1:8877",
               .help = "the ADDRESS:PORT to serve on; an address other than loopback needs "
                       "serve.user and a password"},
    OptionSpec{.name = kServeFilterOption,
               .type = T::Word,
               .home = H::Database,
               .choices = kServeFilterChoices,
               .defaultText = "working",
               .help = "which entries of the list serve: all, working or not-working"},
    OptionSpec{.name = kServeTypesOption,
               .type = T::Text,
               .home = H::Database,
               .help = "only these types serve, comma-separated: HTTP, HTTPS, SOCKS4, SOCKS5 "
                       "(\"\": all)"},
    OptionSpec{.name = kServePickOption,
               .type = T::Word,
               .home = H::Database,
               .choices = kPickRuleChoices,
               .defaultText = "round-robin",
               .help = "which upstream the next connection goes through: round-robin, fastest "
                       "(by the last check's time), random or score (the most reliable by its "
                       "check history)"},
    OptionSpec{.name = kServeUserOption,
               .type = T::Text,
               .home = H::Database,
               .help = "the user name clients must give, with the password of "
                       "serve.password-file or TESSIVAL_SERVE_PASSWORD (\"\": none)"},
    OptionSpec{.name = kServePasswordFileOption,
               .type = T::Text,
               .home = H::Database,
               .help = "a FILE whose first line is the password clients must give (\"\": "
                       "none)"},
    OptionSpec{.name = kServeIdleTimeoutOption,
               .type = T::Text,
               .home = H::Database,
               .defaultText = "5m",
               .help = "a tunnel that carries nothing for so long is closed: seconds, or a "
                       "number with s, m or h such as 90s, 5m, 1h (1 s to 24 h)"},
    OptionSpec{.name = kServeMaxFailuresOption,
               .type = T::Unsigned,
               .home = H::Database,
               .range = {1, 1000000},
               .defaultText = "3",
               .help = "failures in a row that set an upstream aside while serving (1 to "
                       "1000000)"},
    OptionSpec{.name = kServeMaxConnectionsOption,
               .type = T::Unsigned,
               .home = H::Database,
               .range = {1, 100000},
               .defaultText = "1024",
               .help = "client connections served at once; at the limit the tunnel idle the "
                       "longest is closed for a new client, or else the new one is refused (1 "
                       "to 100000)"},
    OptionSpec{.name = kServeMaxSessionsOption,
               .type = T::Unsigned,
               .home = H::Database,
               .range = {1, 1000000},
               .defaultText = "100000",
               .help = "sessions kept on their upstream at once, for each front user; at the "
                       "limit the session used the longest ago is let go (1 to 1000000)"},
    OptionSpec{.name = kServeRotateOption,
               .type = T::Word,
               .home = H::Database,
               .choices = kServeRotateChoices,
               .defaultText = "request",
               .help = "request: each plain HTTP request on a kept-alive client connection may "
                       "go through another upstream; connection: one upstream per client "
                       "connection (CONNECT and SOCKS5 always keep one upstream per tunnel)"},
    OptionSpec{.name = kServeSessionMinutesOption,
               .type = T::Unsigned,
               .home = H::Database,
               .range = {1, 24 * 60},
               .defaultText = "10",
               .help = "minutes a client user name with session-ID stays on one upstream (1 to "
                       "1440)"},
    OptionSpec{.name = kServeRecheckMinutesOption,
               .type = T::Unsigned,
               .home = H::Database,
               .range = {1, 24 * 60},
               .defaultText = "10",
               .help = "set-aside upstreams are checked again this often, in minutes, and "
                       "return when they pass (1 to 1440)"},
    OptionSpec{.name = kServeAdminListenOption,
               .type = T::Text,
               .home = H::Database,
               .help = "the ADDRESS:PORT of the admin listener (GET /metrics, /proxies, /proxy, "
                       "/health; \"\": off); an address other than loopback needs a token"},
    OptionSpec{.name = kServeAdminTokenFileOption,
               .type = T::Text,
               .home = H::Database,
               .help = "a FILE whose first line is the bearer token every admin request must "
                       "carry (\"\": TESSIVAL_ADMIN_TOKEN, or none)"},
    OptionSpec{.name = kServeUsersFileOption,
               .type = T::Text,
               .home = H::Database,
               .help = "a FILE of front users, one a line: USER:PASSWORD [requests-per-minute=N] "
                       "[connections=N] [bytes-per-month=N] [types=T,...] (\"\": none; "
                       "tessival-cli serve-user add writes hashed lines)"},
    OptionSpec{.name = kServeClusterOption,
               .type = T::Text,
               .home = H::Database,
               .help = "redis://HOST:PORT[/DB] of the store instances behind one balancer share "
                       "set-aside upstreams, site skips, session moves and user counts in "
                       "(\"\": this instance alone)"},
};

// Each byte goes to std::tolower as unsigned char, since a negative char value there is undefined.
// The result is a new string, leaving `text` as it was.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The size test runs first, so texts of different lengths are refused without building either
// lowercase copy.
bool SameCaseless(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && Lower(a) == Lower(b);
}

// "a, b or c"
std::string ChoiceList(std::span<const std::string_view> choices)
{
    // Joins with commas and puts "or" before the last word: {"all", "working", "not-working"}
    // gives "all, working or not-working", two words give "time or reliability", one word stands
    // alone, and no words give "".
    std::string list;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0)
            list += i + 1 == choices.size() ? " or " : ", ";
        list += choices[i];
    }
    return list;
}

// {1, 65535} reads "1 to 65535"; the bounds are printed as they are, with no units.
std::string RangeText(UnsignedRange range)
{
    return std::to_string(range.min) + " to " + std::to_string(range.max);
}

// The database's options are written by this program alone: digits, nothing around them.
std::optional<std::uint32_t> StrictNumber(std::string_view text)
{
    // std::from_chars refuses a leading space or sign and reports overflow past 4294967295 as an
    // error. The end check refuses trailing text such as "12x", and the empty check refuses "".
    // Leading zeros pass, so "007" reads as 7.
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::string> ParseFlag(const OptionSpec& spec, std::string_view text,
                                     OptionValue& value)
{
    // The settings file's flags take the words a script may write; the others on or off alone.
    const std::string word =
        spec.home == OptionHome::SettingsFile ? Lower(text) : std::string(text);
    // Only the settings file's flags are loose, and there case is ignored, so "Yes", "TRUE" and
    // "1" all mean on. Every other home needs exactly "on" or "off"; since `word` is not lowered
    // there, "ON" is refused. On a refusal `value` is left untouched.
    const bool loose = spec.home == OptionHome::SettingsFile;
    if (word == "on" || (loose && (word == "yes" || word == "true" || word == "1")))
        value.number = 1;
    else if (word == "off" || (loose && (word == "no" || word == "false" || word == "0")))
        value.number = 0;
    else if (spec.home == OptionHome::Database)
        return std::string(spec.name) + " takes on or off";
    else
        return std::string("Please enter on or off.");
    return std::nullopt;
}

std::optional<std::string> ParseNumber(const OptionSpec& spec, std::string_view text,
                                       std::uint32_t& number)
{
    // Outside the database, the typed text and its bounds go to the shared field check, which
    // writes `number` itself. Database text must be bare digits inside the range, and the refusal
    // names the option, e.g. "check.target-status takes an HTTP status from 100 to 599". For
    // Seconds the range is checked against the seconds before any multiplying.
    if (spec.home != OptionHome::Database)
        return ParseUnsignedField(text, spec.range.min, spec.range.max, number);
    const auto parsed = StrictNumber(text);
    if (!parsed || !spec.range.Holds(*parsed))
        return std::string(spec.name) + " takes " +
               std::string(spec.valueWords.empty() ? "a whole number" : spec.valueWords) +
               " from " + std::to_string(spec.range.min) + " to " + std::to_string(spec.range.max);
    number = *parsed;
    return std::nullopt;
}

std::optional<std::string> RefuseChoice(const OptionSpec& spec)
{
    // A database refusal names the option, as in "check.best-by takes time or reliability". The
    // other homes get a prompt such as "Please enter all, working or not-working." for
    // timed-check.proxies.
    if (spec.home == OptionHome::Database)
        return std::string(spec.name) + " takes " + ChoiceList(spec.choices);
    return "Please enter " + ChoiceList(spec.choices) + ".";
}

} // namespace

// A view of the static table, valid for the whole run, in the table's order.
std::span<const OptionSpec> OptionRegistry()
{
    return kOptions;
}

const OptionSpec* FindOptionSpec(std::string_view name)
{
    // A linear scan with an exact, case-sensitive compare that returns the first entry of that
    // name, or null when none matches.
    for (const OptionSpec& spec : kOptions) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

const OptionSpec& OptionNamed(std::string_view name)
{
    // Always returns a reference, so callers such as SetBound and BoundText need no null test. A
    // misspelled name therefore quietly gets the front entry's type and rules.
    const OptionSpec* spec = FindOptionSpec(name);
    // A binding naming no option is a programming fault the registry's tests catch.
    return spec ? *spec : kOptions.front();
}

std::string FormatOption(const OptionSpec& spec, const OptionValue& value)
{
    // The inverse of ParseOption for each type. Seconds are printed by whole-second truncation, so
    // 1500 ms shows as "1". A Choice index past the list prints as its number rather than indexing
    // out of range. Unsigned falls out of the switch to the plain decimal form.
    switch (spec.type) {
    case OptionType::Flag:
        return value.number ? "on" : "off";
    case OptionType::Seconds:
        return std::to_string(value.number / 1000);
    case OptionType::Choice:
        return value.number < spec.choices.size() ? std::string(spec.choices[value.number])
                                                  : std::to_string(value.number);
    case OptionType::Word:
    case OptionType::Text:
        return value.text;
    case OptionType::Address:
        return FormatIpv4(value.number);
    case OptionType::Unsigned:
        break;
    }
    return std::to_string(value.number);
}

std::optional<std::string> ParseOption(const OptionSpec& spec, std::string_view text,
                                       OptionValue& value)
{
    // On success, only the part of `value` its type uses is written: `number` for Flag, Unsigned,
    // Seconds, Choice and Address, and `text` for Word and Text. On a refusal nothing in `value`
    // changes, which SetBound relies on to leave the options as they were.
    switch (spec.type) {
    case OptionType::Flag:
        return ParseFlag(spec, text, value);
    case OptionType::Unsigned: {
        std::uint32_t number = 0;
        if (auto refusal = ParseNumber(spec, text, number))
            return refusal;
        value.number = number;
        return std::nullopt;
    }
    case OptionType::Seconds: {
        std::uint32_t seconds = 0;
        if (auto refusal = ParseNumber(spec, text, seconds))
            return refusal;
        // The product is formed in 64 bits and capped at the largest 32-bit value, so a range
        // allowing 5000000 s, which is 5000000000 ms, is held as 4294967295 rather than wrapping.
        value.number = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{seconds} * 1000, 0xFFFFFFFFu));
        return std::nullopt;
    }
    case OptionType::Choice:
        // Exact, case-sensitive match against each word; the position found becomes the held
        // number.
        for (std::size_t i = 0; i < spec.choices.size(); ++i) {
            if (spec.choices[i] == text) {
                value.number = static_cast<std::uint32_t>(i);
                return std::nullopt;
            }
        }
        return RefuseChoice(spec);
    case OptionType::Word:
        for (const std::string_view choice : spec.choices) {
            // A caseless match stores the list's own spelling, not the typed one, so the held text
            // is always one of the choices word for word.
            if (choice == text || (spec.caseless && SameCaseless(choice, text))) {
                value.text = std::string(choice);
                return std::nullopt;
            }
        }
        return RefuseChoice(spec);
    case OptionType::Text:
        value.text = std::string(text);
        return std::nullopt;
    case OptionType::Address: {
        in_addr address{};
        const std::string typed(text);
        if (inet_pton(AF_INET, typed.c_str(), &address) != 1 || address.s_addr == 0)
            return std::string("Please enter an IPv4 address a.b.c.d other than 0.0.0.0.");
        value.number = ntohl(address.s_addr);
        return std::nullopt;
    }
    }
    // Reached only for a type value outside the cases above; such text is accepted and `value`
    // left as it was.
    return std::nullopt;
}

// Help text with the value's rule appended for the settings-file, profile and startup entries:
// download.proxy-port reads "port of the proxy downloads go through (1 to 65535)", and
// check.timeout reads "longest wait for a proxy's whole answer (seconds, 1 to 999999)". Text
// entries get their help alone.
std::string OptionMeaning(const OptionSpec& spec)
{
    // The database's help says its rule in its own words.
    if (spec.home == OptionHome::Database)
        return std::string(spec.help);
    std::string meaning(spec.help);
    switch (spec.type) {
    case OptionType::Flag:
        return meaning + " (on or off)";
    case OptionType::Unsigned:
        return meaning + " (" + RangeText(spec.range) + ")";
    case OptionType::Seconds:
        return meaning + " (seconds, " + RangeText(spec.range) + ")";
    case OptionType::Choice:
    case OptionType::Word:
        return meaning + " (" + ChoiceList(spec.choices) + ")";
    case OptionType::Address:
        return meaning + " (a.b.c.d, not 0.0.0.0)";
    case OptionType::Text:
        break;
    }
    return meaning;
}

SettingsOptions CollectSettingsOptions(const AppState& state)
{
    // The four groups are copied in SettingsOptions' member order: general, check, download, scan.
    return {state.general, state.doc.GetCheckOptions(), state.webResources.GetDownloadOptions(),
            state.scanTasks.GetScanOptions()};
}

void ApplySettingsOptions(AppState& state, const SettingsOptions& options,
                          const ActiveCheckSet& activeChecks)
{
    // The general group is replaced whole. The check options start from the document's current
    // ones, with ApplyCheckOptions laying the new group over them before the document takes them
    // along with the set of running checks. The download and scan groups go straight to their
    // lists.
    state.general = options.general;
    CheckOptions check = state.doc.GetCheckOptions();
    ApplyCheckOptions(check, options.check);
    state.doc.SetCheckOptions(check, activeChecks);
    state.webResources.SetDownloadOptions(options.download);
    state.scanTasks.SetScanOptions(options.scan);
}

namespace {

template <typename Group, typename Options>
auto& GroupOf(Options& options)
{
    // Chosen at compile time from the member pointer's owning type. Any type that is not General,
    // Check or Download falls to the scan group, so a new group of options must get its own branch
    // here.
    if constexpr (std::is_same_v<Group, GeneralOptions>)
        return options.general;
    else if constexpr (std::is_same_v<Group, CheckOptions>)
        return options.check;
    else if constexpr (std::is_same_v<Group, DownloadOptions>)
        return options.download;
    else
        return options.scan;
}

} // namespace

OptionValue ReadSettingsOption(const OptionSpec& spec, const SettingsOptions& options)
{
    return std::visit(
        [&options](auto member) -> OptionValue {
            // Entries with no field, such as the database's options and those kept in the profile
            // or startup entry, read as a default-built OptionValue.
            if constexpr (std::is_same_v<decltype(member), std::monostate>) {
                return {};
            } else {
                using Group = OptionGroupOf<decltype(member)>;
                return ReadOptionField(GroupOf<Group>(options).*member);
            }
        },
        spec.field);
}

void WriteSettingsOption(const OptionSpec& spec, SettingsOptions& options, const OptionValue& value)
{
    std::visit(
        [&](auto member) {
            // For an entry with no field this does nothing, so writing a database option into
            // SettingsOptions is a no-op.
            if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                using Group = OptionGroupOf<decltype(member)>;
                WriteOptionField(GroupOf<Group>(options).*member, value);
            }
        },
        spec.field);
}

void CopySettingsFileOptions(const SettingsOptions& from, SettingsOptions& into)
{
    // Copies field by field and only for settings-file entries. Any field of `into` that no such
    // entry binds keeps its own value.
    for (const OptionSpec& spec : kOptions) {
        if (spec.home == OptionHome::SettingsFile)
            WriteSettingsOption(spec, into, ReadSettingsOption(spec, from));
    }
}

} // namespace tessival
