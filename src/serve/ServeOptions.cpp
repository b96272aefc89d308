/*
 * Ties each ServeOptions field to its option name and check, and holds the rules for the options'
 * texts. ServeOptionFields is the one table that loading, saving, setting by name and
 * IsServeOption all look up, so a field added there is handled by each of them. The checks run the
 * same parsers the callers use (ParseClusterUrl, SplitServeTypes, IdleTimeoutSeconds), so a text
 * that passes its check parses the same way later.
 */
#include "serve/ServeOptions.h"

#include "engine/TcpListen.h"
#include "serve/UpstreamHandshake.h"
#include "store/BoundOptions.h"
#include "store/StoreDatabase.h"

#include <charconv>

namespace tessival::serve {

namespace {

// 24 hours in seconds, the longest timeout IdleTimeoutSeconds accepts.
constexpr std::uint64_t kMaxIdleSeconds = 24 * 60 * 60;

} // namespace

std::span<const BoundOption<ServeOptions>> ServeOptionFields()
{
    // A function-local static is built once, on the first call, so the span returned stays valid
    // for the program's life.
    static const BoundOption<ServeOptions> kFields[] = {
        Bind<&ServeOptions::listen>(kServeListenOption, CheckServeListen, true),
        Bind<&ServeOptions::filter>(kServeFilterOption),
        Bind<&ServeOptions::types>(kServeTypesOption, CheckServeTypes, true),
        Bind<&ServeOptions::pick>(kServePickOption),
        Bind<&ServeOptions::user>(kServeUserOption),
        Bind<&ServeOptions::passwordFile>(kServePasswordFileOption),
        Bind<&ServeOptions::idleTimeout>(kServeIdleTimeoutOption, CheckIdleTimeout, true),
        Bind<&ServeOptions::maxFailures>(kServeMaxFailuresOption),
        Bind<&ServeOptions::maxConnections>(kServeMaxConnectionsOption),
        Bind<&ServeOptions::maxSessions>(kServeMaxSessionsOption),
        Bind<&ServeOptions::rotate>(kServeRotateOption),
        Bind<&ServeOptions::sessionMinutes>(kServeSessionMinutesOption),
        Bind<&ServeOptions::recheckMinutes>(kServeRecheckMinutesOption),
        Bind<&ServeOptions::adminListen>(kServeAdminListenOption, CheckAdminListen, true),
        Bind<&ServeOptions::adminTokenFile>(kServeAdminTokenFileOption),
        Bind<&ServeOptions::usersFile>(kServeUsersFileOption),
        Bind<&ServeOptions::cluster>(kServeClusterOption, CheckClusterUrl, true),
    };
    return kFields;
}

bool IsServeOption(std::string_view name)
{
    return FindBound(ServeOptionFields(), name) != nullptr;
}

ServeOptions LoadServeOptions(StoreDatabase& store)
{
    return LoadBoundOptions(store, ServeOptionFields());
}

bool SaveServeOptions(StoreDatabase& store, const ServeOptions& options)
{
    // The table is created first; if that fails, nothing is saved and false is returned.
    return CreateOptionsTable(store) && SaveBoundOptions(store, ServeOptionFields(), options);
}

std::optional<std::string> SetServeOption(ServeOptions& options, std::string_view name,
                                          std::string_view value)
{
    if (const auto* option = FindBound(ServeOptionFields(), name))
        return SetBound(*option, options, value);
    return "unknown option " + std::string(name);
}

std::optional<std::string> CheckServeListen(std::string_view listen)
{
    return CheckAddressPort(listen);
}

std::optional<std::string> CheckGuardedListen(std::string_view listen, std::string_view user)
{
    if (const auto bad = CheckAddressPort(listen))
        return bad;
    // Off loopback, only a non-empty user is required here; the password file is not looked at.
    if (user.empty() && !IsLoopbackAddressPort(listen))
        return "the address to serve on must be a loopback ADDRESS:PORT such as 127.0.0.1:8877 "
               "unless clients must log in: set serve.user and serve.password-file first "
               "(tessival-cli options set)";
    return std::nullopt;
}

std::optional<std::string> CheckAdminListen(std::string_view listen)
{
    // Also localhost and [IPv6]: the admin listener binds those too.
    return listen.empty() ? std::nullopt : CheckListenAddressPort(listen);
}

std::optional<std::string> CheckClusterUrl(std::string_view url)
{
    if (url.empty() || ParseClusterUrl(url))
        return std::nullopt;
    return "not redis://HOST:PORT[/DB]: " + std::string(url);
}

std::optional<ClusterUrl> ParseClusterUrl(std::string_view url)
{
    constexpr std::string_view kScheme = "redis://";
    if (!url.starts_with(kScheme))
        return std::nullopt;
    std::string_view rest = url.substr(kScheme.size());
    ClusterUrl parsed;
    if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        const std::string_view db = rest.substr(slash + 1);
        const auto [end, error] = std::from_chars(db.data(), db.data() + db.size(), parsed.db);
        if (db.empty() || error != std::errc() || end != db.data() + db.size() || parsed.db > 15)
            return std::nullopt;
        rest = rest.substr(0, slash);
    }
    // The last colon is taken so an IPv6 host keeps its own colons; a colon in first place means
    // an empty host, which is refused.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const std::string_view port = rest.substr(colon + 1);
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), parsed.port);
    // Parsing into 16 bits refuses a port above 65535 as out of range, and zero is refused
    // separately.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
        parsed.port == 0)
        return std::nullopt;
    parsed.host = std::string(rest.substr(0, colon));
    if (parsed.host.size() > 2 && parsed.host.front() == '[' && parsed.host.back() == ']')
        parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
    return parsed;
}

std::vector<std::string> SplitServeTypes(std::string_view types)
{
    std::vector<std::string> split;
    // The text is split at commas with no trimming; empty pieces, such as those from
    // "HTTP,,SOCKS5" or a trailing comma, are dropped.
    while (!types.empty()) {
        const std::size_t comma = types.find(',');
        if (const auto type = types.substr(0, comma); !type.empty())
            split.emplace_back(type);
        types = comma == std::string_view::npos ? std::string_view() : types.substr(comma + 1);
    }
    return split;
}

std::optional<std::string> CheckServeTypes(std::string_view types)
{
    for (const std::string& type : SplitServeTypes(types)) {
        if (!UpstreamKindOf(type))
            return "not a type that can serve: " + type;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> IdleTimeoutSeconds(std::string_view text)
{
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The text must begin with at least one digit, so "m5" and "" fail here.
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
    // The bound is divided by the scale rather than the number multiplied, so the test cannot
    // overflow. "1440m" is exactly 86400 and passes, "25h" exceeds 24 and fails, and so does any
    // unit other than s, m or h.
    if (scale == 0 || number == 0 || number > kMaxIdleSeconds / scale)
        return std::nullopt;
    return static_cast<std::uint32_t>(number * scale);
}

std::optional<std::string> CheckIdleTimeout(std::string_view text)
{
    if (IdleTimeoutSeconds(text))
        return std::nullopt;
    return "not a duration from 1 s to 24 h: " + std::string(text);
}

} // namespace tessival::serve
