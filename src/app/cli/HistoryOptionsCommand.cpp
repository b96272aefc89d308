#include "app/cli/HistoryOptionsCommand.h"

#include "app/cli/SessionStore.h"
#include "history/HistoryOptions.h"

namespace tessival::cli {

namespace {

struct Meaning {
    std::string_view name;
    const char* text;
};

constexpr Meaning kMeanings[] = {
    {kRetriesOption, "probe a failed proxy again after the rest, this many times (0-10)"},
    {kRemoveAfterFailuresOption,
     "after a check, remove proxies that failed this many checks in a row (0: never)"},
    {kKeepChecksOption, "checks kept in each proxy's history (1-1000)"},
    {kKeepDaysOption, "days a check is kept in the history (1-3650)"},
    {kBestByOption, "\"Select the best N\" and the browser proxy by time or reliability"},
};

} // namespace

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
    std::vector<std::vector<std::string>> rows;
    for (const Meaning& meaning : kMeanings)
        rows.push_back(
            {std::string(meaning.name), HistoryOptionText(options, meaning.name), meaning.text});
    return rows;
}

int ResetHistoryOptions(CliSession& session, std::string_view name)
{
    auto store = OpenSessionStore(session);
    if (!store)
        return Fail(session, "the options cannot be kept without the database");
    const HistoryOptions defaults;
    HistoryOptions options = name.empty() ? defaults : LoadHistoryOptions(*store);
    if (!name.empty())
        SetHistoryOption(options, name, HistoryOptionText(defaults, name));
    if (!SaveHistoryOptions(*store, options))
        return Fail(session, "the options could not be written to " + store->Path().string());
    return kExitOk;
}

} // namespace tessival::cli
