#include "app/cli/TrustOptionsCommand.h"

#include "app/cli/SessionStore.h"
#include "store/TrustOptions.h"

#include <ostream>

namespace tessival::cli {

bool IsTrustOption(std::string_view name)
{
    return name == kEndToEndOption || name == kJudgeUrlOption || name == kCountryDatabaseOption;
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

int ShowTrustOptions(CliSession& session)
{
    auto store = OpenSessionStore(session);
    const TrustOptions options = store ? LoadTrustOptions(*store) : TrustOptions{};
    session.out << kEndToEndOption << " = " << (options.endToEnd ? "on" : "off") << '\n'
                << kJudgeUrlOption << " = " << options.judgeUrl << '\n'
                << kCountryDatabaseOption << " = " << options.countryDatabase << '\n';
    return kExitOk;
}

int RunOptionsCommand(CliSession& session, Arguments arguments)
{
    if (arguments.size() == 1 && arguments[0] == "show")
        return ShowTrustOptions(session);
    if (arguments.size() == 3 && arguments[0] == "set") {
        if (!IsTrustOption(arguments[1]))
            return Fail(session, "unknown option " + arguments[1]);
        return SetTrustOptionCommand(session, arguments[1], arguments[2]);
    }
    return kExitUsage;
}

} // namespace tessival::cli
