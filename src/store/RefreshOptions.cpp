/*
 * Each refresh option is bound to its name once, in a static table, and every lookup, load, save,
 * set and text call goes through that table, so a new option needs only its line there. DueAt,
 * apart from the table, turns a last check and a failure streak into the time an entry is next
 * due.
 */
#include "store/RefreshOptions.h"

#include <algorithm>

namespace tessival {

std::span<const BoundOption<RefreshOptions>> RefreshOptionFields()
{
    // Built on the first call and kept for the life of the program, so the span returned below
    // never dangles.
    static const BoundOption<RefreshOptions> kFields[] = {
        Bind<&RefreshOptions::disableAfterFailures>(kDisableAfterFailuresOption),
        Bind<&RefreshOptions::maxEntriesPerPage>(kMaxEntriesPerPageOption),
        Bind<&RefreshOptions::recheckHours>(kRecheckHoursOption),
        Bind<&RefreshOptions::downloadBeforeTimedCheck>(kDownloadBeforeTimedCheckOption),
    };
    return kFields;
}

bool IsRefreshOption(std::string_view name)
{
    return FindBound(RefreshOptionFields(), name) != nullptr;
}

RefreshOptions LoadRefreshOptions(StoreDatabase& store)
{
    return LoadBoundOptions(store, RefreshOptionFields());
}

bool SaveRefreshOptions(StoreDatabase& store, const RefreshOptions& options)
{
    return SaveBoundOptions(store, RefreshOptionFields(), options);
}

std::optional<std::string> SetRefreshOption(RefreshOptions& options, std::string_view name,
                                            std::string_view value)
{
    if (const auto* option = FindBound(RefreshOptionFields(), name))
        return SetBound(*option, options, value);
    // A name missing from the table is refused with this message, not silently ignored.
    return "unknown option " + std::string(name);
}

std::string RefreshOptionText(const RefreshOptions& options, std::string_view name)
{
    const auto* option = FindBound(RefreshOptionFields(), name);
    // An unknown name yields an empty string rather than an error.
    return option ? BoundText(*option, options) : std::string();
}

std::int64_t DueAt(std::int64_t lastChecked, std::uint32_t consecutiveFailures,
                   std::uint32_t recheckHours)
{
    if (lastChecked <= 0)
        return 0;
    // Example: recheckHours 6 gives 21600 seconds; five failures double it to 691200, which stops
    // the loop early and is cut to the week of 604800.
    std::int64_t wait = std::int64_t{recheckHours} * 3600;
    for (std::uint32_t i = 0; i < consecutiveFailures && wait < kLongestRecheckSeconds; ++i)
        wait *= 2;
    return lastChecked + std::min(wait, kLongestRecheckSeconds);
}

} // namespace tessival
