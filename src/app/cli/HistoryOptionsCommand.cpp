/*
 * Keeps the history options in the session's database. Setting and resetting open the store, load
 * the whole option set, change one field (or reset it) and save the whole set back. They fail when
 * no store opens or the save fails, while listing shows the default values when no store opens.
 */
#include "app/cli/HistoryOptionsCommand.h"

#include "app/cli/BoundOptionRows.h"
#include "app/cli/SessionStore.h"
#include "history/HistoryOptions.h"

namespace tessival::cli {

int SetHistoryOptionCommand(CliSession& session, std::string_view name, std::string_view value)
{
    auto store = OpenSessionStore(session);
    if (!store)
        return Fail(session, "the option cannot be kept without the database");
    HistoryOptions options = LoadHistoryOptions(*store);
    if (auto error = SetHistoryOption(options, name, value))
        return Fail(session, *error);
    if (!SaveHistoryOptions(*store, options))
        return Fail(session, "the option could not be written to " + store->Path().string());
    return kExitOk;
}

std::vector<std::vector<std::string>> HistoryOptionRows(CliSession& session)
{
    auto store = OpenSessionStore(session);
    const HistoryOptions options = store ? LoadHistoryOptions(*store) : HistoryOptions{};
    return BoundOptionRows(HistoryOptionFields(), options);
}

int ResetHistoryOptions(CliSession& session, std::string_view name)
{
    auto store = OpenSessionStore(session);
    if (!store)
        return Fail(session, "the options cannot be kept without the database");
    HistoryOptions options = LoadHistoryOptions(*store);
    // The reset-all path of `options reset` passes an empty name here.
    ResetBoundOption(HistoryOptionFields(), options, name);
    if (!SaveHistoryOptions(*store, options))
        return Fail(session, "the options could not be written to " + store->Path().string());
    return kExitOk;
}

} // namespace tessival::cli
