#include "app/cli/TrustOptionsCommand.h"

#include "app/cli/SessionStore.h"
#include "store/TrustOptions.h"

#include <ostream>

namespace tessival::cli {

bool IsTrustOption(std::string_view name)
{
    return name == kEndToEndOption || name == kJudgeUrlOption || name == kCountryDatabaseOption ||
           name == kCaFileOption || name == kTargetUrlOption || name == kTargetStringOption ||
           name == kTargetStatusOption || name == kDetectTypeOption;
}

int SetTrustOptionCommand(CliSession& session, std::string_view name, std::string_view value)
{
    auto store = OpenSessionStore(session);
    if (!store)
        return Fail(session, "the option cannot be kept without the database");
    TrustOptions options = LoadTrustOptions(*store);
    if (auto error = SetTrustOption(options, name, value))
        return Fail(session, *error);
    if (!SaveTrustOptions(*store, options))
        return Fail(session, "the option could not be written to " + store->Path().string());
    return kExitOk;
}

std::vector<std::vector<std::string>> TrustOptionRows(CliSession& session)
{
    auto store = OpenSessionStore(session);
    const TrustOptions options = store ? LoadTrustOptions(*store) : TrustOptions{};
    return {
        {std::string(kEndToEndOption), options.endToEnd ? "on" : "off",
         "judge every type by fetching the verify page through the proxy (on|off)"},
        {std::string(kJudgeUrlOption), options.judgeUrl,
         "pages that echo each request, for anonymity and exit address (URLs separated by "
         "spaces, asked in order until one answers; or \"\")"},
        {std::string(kCountryDatabaseOption), options.countryDatabase,
         "a .mmdb file for the exit address's country (\"\": Debian's geoip-database)"},
        {std::string(kCaFileOption), options.caFile,
         "a PEM file of authorities trusted beside the system's for verify pages, judges and the "
         "target (\"\": the system's; check --ca-bundle overrides it)"},
        {std::string(kTargetUrlOption), options.targetUrl,
         "a page every proxy that passed must also fetch (URL, or \"\": none)"},
        {std::string(kTargetStringOption), options.targetString,
         "text the target's answer must hold (\"\": any)"},
        {std::string(kTargetStatusOption), std::to_string(options.targetStatus),
         "the HTTP status the target must answer with (100 to 599)"},
        {std::string(kDetectTypeOption), options.detectType ? "on" : "off",
         "mark entries imported or downloaded without a type, and find their type at the next "
         "check (on|off)"},
    };
}

int ResetTrustOptions(CliSession& session, std::string_view name)
{
    auto store = OpenSessionStore(session);
    if (!store)
        return Fail(session, "the options cannot be kept without the database");
    const TrustOptions defaults;
    TrustOptions options = name.empty() ? defaults : LoadTrustOptions(*store);
    if (name == kEndToEndOption)
        options.endToEnd = defaults.endToEnd;
    else if (name == kJudgeUrlOption)
        options.judgeUrl = defaults.judgeUrl;
    else if (name == kCountryDatabaseOption)
        options.countryDatabase = defaults.countryDatabase;
    else if (name == kCaFileOption)
        options.caFile = defaults.caFile;
    else if (name == kTargetUrlOption)
        options.targetUrl = defaults.targetUrl;
    else if (name == kTargetStringOption)
        options.targetString = defaults.targetString;
    else if (name == kTargetStatusOption)
        options.targetStatus = defaults.targetStatus;
    else if (name == kDetectTypeOption)
        options.detectType = defaults.detectType;
    if (!SaveTrustOptions(*store, options))
        return Fail(session, "the options could not be written to " + store->Path().string());
    return kExitOk;
}

} // namespace tessival::cli
