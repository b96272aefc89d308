/*
 * Binds each history option name to its HistoryOptions field in one table, and routes lookup,
 * loading, saving, setting and printing through it, so a name added there is known to all five.
 */
#include "history/HistoryOptions.h"

#include "store/BoundOptions.h"

namespace tessival {

std::span<const BoundOption<HistoryOptions>> HistoryOptionFields()
{
    // A function-local static, built on first call and shared afterwards; the returned span points
    // into it and stays valid for the program's life.
    static const BoundOption<HistoryOptions> kFields[] = {
        Bind<&HistoryOptions::retries>(kRetriesOption),
        Bind<&HistoryOptions::removeAfterFailures>(kRemoveAfterFailuresOption),
        Bind<&HistoryOptions::keepChecks>(kKeepChecksOption),
        Bind<&HistoryOptions::keepDays>(kKeepDaysOption),
        Bind<&HistoryOptions::bestBy>(kBestByOption),
    };
    return kFields;
}

bool IsHistoryOption(std::string_view name)
{
    return FindBound(HistoryOptionFields(), name) != nullptr;
}

HistoryOptions LoadHistoryOptions(StoreDatabase& store)
{
    return LoadBoundOptions(store, HistoryOptionFields());
}

bool SaveHistoryOptions(StoreDatabase& store, const HistoryOptions& options)
{
    return SaveBoundOptions(store, HistoryOptionFields(), options);
}

std::optional<std::string> SetHistoryOption(HistoryOptions& options, std::string_view name,
                                            std::string_view value)
{
    if (const auto* option = FindBound(HistoryOptionFields(), name))
        return SetBound(*option, options, value);
    // An unknown name comes back as an error text, whereas HistoryOptionText gives an empty string
    // for one.
    return "unknown option " + std::string(name);
}

std::string HistoryOptionText(const HistoryOptions& options, std::string_view name)
{
    const auto* option = FindBound(HistoryOptionFields(), name);
    return option ? BoundText(*option, options) : std::string();
}

} // namespace tessival
