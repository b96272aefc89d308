#include "app/cli/TrustOptionsCommand.h"

#include "app/cli/BoundOptionRows.h"
#include "app/cli/SessionStore.h"
#include "store/TrustOptions.h"

#include <ostream>

namespace tessival::cli {

bool IsTrustOption(std::string_view name)
{
    return FindBound(TrustOptionFields(), name) != nullptr;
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
    return BoundOptionRows(TrustOptionFields(), options);
}

int ResetTrustOptions(CliSession& session, std::string_view name)
{
    auto store = OpenSessionStore(session);
    if (!store)
        return Fail(session, "the options cannot be kept without the database");
    TrustOptions options = LoadTrustOptions(*store);
    ResetBoundOption(TrustOptionFields(), options, name);
    if (!SaveTrustOptions(*store, options))
        return Fail(session, "the options could not be written to " + store->Path().string());
    return kExitOk;
}

} // namespace tessival::cli
