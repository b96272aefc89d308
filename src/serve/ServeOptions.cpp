#include "serve/ServeOptions.h"

#include "engine/TcpListen.h"
#include "serve/PickRule.h"
#include "store/StoreDatabase.h"
#include "store/TrustOptions.h"

#include <algorithm>
#include <charconv>
#include <sqlite3.h>

namespace tessival::serve {

namespace {

constexpr std::string_view kListenOption = "serve.listen";
constexpr std::string_view kPickOption = "serve.pick";
constexpr std::string_view kMaxConnectionsOption = "serve.max-connections";

} // namespace

ServeOptions LoadServeOptions(StoreDatabase& store)
{
    return store.Read([](sqlite3* db) {
        ServeOptions options;
        Statement read(db, "SELECT name, value FROM options WHERE name LIKE 'serve.%'");
        while (read.Valid() && read.Step() == SQLITE_ROW) {
            const std::string name = read.Text(0);
            const std::string value = read.Text(1);
            if (name == kListenOption && !CheckServeListen(value))
                options.listen = value;
            else if (name == kPickOption && !CheckPickRule(value))
                options.pick = value;
            else if (name == kMaxConnectionsOption) {
                std::uint32_t number = 0;
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), number);
                if (error == std::errc() && number >= 1 && number <= kMaxServeConnections)
                    options.maxConnections = number;
            }
        }
        return options;
    });
}

bool SaveServeOptions(StoreDatabase& store, const ServeOptions& options)
{
    if (!CreateOptionsTable(store))
        return false;
    const std::string limit = std::to_string(options.maxConnections);
    const std::pair<std::string_view, std::string_view> rows[] = {
        {kListenOption, options.listen},
        {kPickOption, options.pick},
        {kMaxConnectionsOption, limit},
    };
    return WriteOptionRows(store, rows);
}

std::optional<std::string> CheckServeListen(std::string_view listen)
{
    if (const auto bad = CheckAddressPort(listen))
        return bad;
    if (!IsLoopbackAddressPort(listen))
        return "the address to serve on must be a loopback ADDRESS:PORT such as 127.0.0.1:8877 "
               "(another address needs a password: use tessival-cli serve --user --password)";
    return std::nullopt;
}

std::optional<std::string> CheckPickRule(std::string_view pick)
{
    if (std::find(std::begin(kPickRuleNames), std::end(kPickRuleNames), pick) ==
        std::end(kPickRuleNames))
        return "the pick rule is one of round-robin, fastest, random, score";
    return std::nullopt;
}

} // namespace tessival::serve
