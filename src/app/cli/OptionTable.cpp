#include "app/cli/OptionTable.h"

#include "core/DataFolder.h"
#include "core/FieldChecks.h"
#include "core/Ipv4.h"
#include "core/ProxyServer.h"
#include "system/AutostartEntry.h"
#include "system/SystemMessages.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>

namespace tessival::cli {

namespace {

// Where each group of options lives, as the options dialog reads and applies it.
struct General {
    using Options = GeneralOptions;
    static Options Get(const AppState& s) { return s.general; }
    static void Set(AppState& s, const Options& o) { s.general = o; }
};
struct Check {
    using Options = CheckOptions;
    static Options Get(const AppState& s) { return s.doc.GetCheckOptions(); }
    static void Set(AppState& s, const Options& o)
    {
        s.doc.SetCheckOptions(o, s.doc.ActiveChecks());
    }
};
struct Download {
    using Options = DownloadOptions;
    static Options Get(const AppState& s) { return s.webResources.GetDownloadOptions(); }
    static void Set(AppState& s, const Options& o) { s.webResources.SetDownloadOptions(o); }
};
struct Scan {
    using Options = ScanOptions;
    static Options Get(const AppState& s) { return s.scanTasks.GetScanOptions(); }
    static void Set(AppState& s, const Options& o) { s.scanTasks.SetScanOptions(o); }
};

template <typename Group, typename Field>
void Store(AppState& state, Field Group::Options::*field, Field value)
{
    auto options = Group::Get(state);
    options.*field = value;
    Group::Set(state, options);
}

std::string RangeText(UnsignedRange range)
{
    return std::to_string(range.min) + " to " + std::to_string(range.max);
}

template <typename Group>
OptionRow Number(std::string name, std::string meaning, std::uint32_t Group::Options::*field,
                 UnsignedRange range)
{
    return {std::move(name), meaning + " (" + RangeText(range) + ")",
            [field](const AppState& s) { return std::to_string(Group::Get(s).*field); },
            [field, range](AppState& s, const std::string& text) -> std::optional<std::string> {
                std::uint32_t value = 0;
                if (auto refusal = ParseUnsignedField(text, range.min, range.max, value))
                    return refusal;
                Store<Group>(s, field, value);
                return std::nullopt;
            }};
}

// Held in milliseconds, shown and typed in whole seconds as in the dialog.
template <typename Group>
OptionRow Seconds(std::string name, std::string meaning, std::uint32_t Group::Options::*field,
                  UnsignedRange msRange)
{
    const UnsignedRange range{(msRange.min + 999) / 1000, msRange.max / 1000};
    return {std::move(name), meaning + " (seconds, " + RangeText(range) + ")",
            [field](const AppState& s) { return std::to_string((Group::Get(s).*field) / 1000); },
            [field, range](AppState& s, const std::string& text) -> std::optional<std::string> {
                std::uint32_t value = 0;
                if (auto refusal = ParseUnsignedField(text, range.min, range.max, value))
                    return refusal;
                Store<Group>(s, field, value * 1000);
                return std::nullopt;
            }};
}

template <typename Group>
OptionRow Flag(std::string name, std::string meaning, std::int32_t Group::Options::*field)
{
    return {std::move(name), meaning + " (on or off)",
            [field](const AppState& s) { return std::string(Group::Get(s).*field ? "on" : "off"); },
            [field](AppState& s, const std::string& text) -> std::optional<std::string> {
                std::string word = text;
                std::transform(word.begin(), word.end(), word.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (word == "on" || word == "yes" || word == "true" || word == "1")
                    Store<Group>(s, field, std::int32_t{1});
                else if (word == "off" || word == "no" || word == "false" || word == "0")
                    Store<Group>(s, field, std::int32_t{0});
                else
                    return std::string("Please enter on or off.");
                return std::nullopt;
            }};
}

OptionRow TimedCheckProxies()
{
    static const std::vector<std::string> kNames = {"all", "working", "not-working"};
    return {"timed-check.proxies",
            "which proxies the timed check checks (all, working or not-working)",
            [](const AppState& s) {
                const auto filter = s.general.timedCheckProxies;
                return filter < kNames.size() ? kNames[filter] : std::to_string(filter);
            },
            [](AppState& s, const std::string& text) -> std::optional<std::string> {
                const auto it = std::find(kNames.begin(), kNames.end(), text);
                if (it == kNames.end())
                    return std::string("Please enter all, working or not-working.");
                s.general.timedCheckProxies = static_cast<std::uint32_t>(it - kNames.begin());
                return std::nullopt;
            }};
}

OptionRow DefaultProxyType()
{
    return {
        "download.default-type",
        "type of the proxies a page names without a marker (HTTP, HTTPS, FTP, SOCKS4 or SOCKS5)",
        [](const AppState& s) { return s.webResources.GetDownloadOptions().defaultProxyType; },
        [](AppState& s, const std::string& text) -> std::optional<std::string> {
            std::string upper = text;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (std::find(kProxyTypes.begin(), kProxyTypes.end(), upper) == kProxyTypes.end())
                return std::string("Please enter HTTP, HTTPS, FTP, SOCKS4 or SOCKS5.");
            Store<Download>(s, &DownloadOptions::defaultProxyType, upper);
            return std::nullopt;
        }};
}

OptionRow DownloadProxyAddress()
{
    return {"download.proxy-address",
            "address of the proxy downloads go through (a.b.c.d, not 0.0.0.0)",
            [](const AppState& s) {
                return FormatIpv4(s.webResources.GetDownloadOptions().proxyAddress);
            },
            [](AppState& s, const std::string& text) -> std::optional<std::string> {
                in_addr address{};
                if (inet_pton(AF_INET, text.c_str(), &address) != 1 || address.s_addr == 0)
                    return std::string("Please enter an IPv4 address a.b.c.d other than 0.0.0.0.");
                Store<Download>(s, &DownloadOptions::proxyAddress, ntohl(address.s_addr));
                return std::nullopt;
            }};
}

OptionRow DownloadProxyPort()
{
    static constexpr UnsignedRange kPorts{1, 65535};
    return {"download.proxy-port",
            "port of the proxy downloads go through (" + RangeText(kPorts) + ")",
            [](const AppState& s) {
                return std::to_string(s.webResources.GetDownloadOptions().proxyPort);
            },
            [](AppState& s, const std::string& text) -> std::optional<std::string> {
                std::uint32_t port = 0;
                if (auto refusal = ParseUnsignedField(text, kPorts.min, kPorts.max, port))
                    return refusal;
                Store<Download>(s, &DownloadOptions::proxyPort, static_cast<std::uint16_t>(port));
                return std::nullopt;
            }};
}

// Not in the settings file: the start-up entry itself is the flag, as for the desktop program.
OptionRow RunAtStartup()
{
    return {"startup.run-at-login", "start the desktop program of this copy at log-in (on or off)",
            [](const AppState&) {
                return std::string(ReadRunAtStartup(ExecutableFolder()) ? "on" : "off");
            },
            [](AppState&, const std::string& text) -> std::optional<std::string> {
                const bool on = text == "on";
                if (!on && text != "off")
                    return std::string("Please enter on or off.");
                // Off must not remove an entry that starts another copy.
                if ((ReadRunAtStartup(ExecutableFolder()) == 1) == on)
                    return std::nullopt;
                if (!WriteRunAtStartup(on, ExecutableFolder()))
                    return std::string(kRunAtStartupError);
                return std::nullopt;
            }};
}

// The spin buttons' range: the dialog lets more be typed, but 0 would stop every run.
constexpr UnsignedRange kSpinRange{1, 999999};
constexpr UnsignedRange kSpinMsRange{1000, 999999000};

std::vector<OptionRow> BuildRows()
{
    return {
        Flag<General>("timed-check.enabled",
                      "check the proxies on a timer while the desktop program runs",
                      &GeneralOptions::timedCheckOn),
        TimedCheckProxies(),
        Number<General>("timed-check.interval", "minutes between timed checks",
                        &GeneralOptions::timedCheckIntervalMinutes,
                        {kMinTimedCheckIntervalMinutes, kMaxTimedCheckIntervalMinutes}),
        RunAtStartup(),
        Seconds<Check>("check.connect-timeout", "longest wait for a connection to a proxy",
                       &CheckOptions::connectTimeoutMs, kSpinMsRange),
        Seconds<Check>("check.timeout", "longest wait for a proxy's whole answer",
                       &CheckOptions::checkTimeoutMs, kSpinMsRange),
        Number<Check>("check.threads", "proxies checked at once", &CheckOptions::threads,
                      kSpinRange),
        Flag<Check>("check.auto-set-browser-proxy",
                    "after a check, make the fastest working HTTP proxy the desktop's proxy",
                    &CheckOptions::autoSetBrowserProxy),
        Flag<Check>("check.auto-delete-not-working",
                    "after a check, delete the proxies that failed",
                    &CheckOptions::autoDeleteNotWorking),
        Flag<Check>("check.auto-select-best", "after a check, tick the fastest proxies",
                    &CheckOptions::autoSelectBest),
        Number<Check>("check.best-count", "how many proxies auto-select-best ticks",
                      &CheckOptions::bestCount, kBestCountRange),
        Seconds<Download>("download.connect-timeout", "longest wait for a connection to a page",
                          &DownloadOptions::connectTimeoutMs, kDownloadConnectTimeoutMsRange),
        Seconds<Download>("download.timeout", "longest wait for the next bytes of a page",
                          &DownloadOptions::downloadTimeoutMs, kDownloadTimeoutMsRange),
        Number<Download>("download.threads", "pages fetched at once", &DownloadOptions::threads,
                         kDownloadThreadsRange),
        DefaultProxyType(),
        Flag<Download>("download.use-proxy", "fetch the pages through a proxy",
                       &DownloadOptions::useProxy),
        DownloadProxyAddress(),
        DownloadProxyPort(),
        Seconds<Scan>("scan.connect-timeout", "longest wait for an address to accept",
                      &ScanOptions::connectTimeoutMs, kScanConnectTimeoutMsRange),
        Number<Scan>("scan.threads", "addresses tried at once", &ScanOptions::threads,
                     kScanThreadsRange),
    };
}

} // namespace

const std::vector<OptionRow>& OptionRows()
{
    static const std::vector<OptionRow> rows = BuildRows();
    return rows;
}

const OptionRow* FindOption(std::string_view name)
{
    for (const OptionRow& row : OptionRows()) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

} // namespace tessival::cli
