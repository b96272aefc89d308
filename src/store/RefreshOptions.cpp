#include "store/RefreshOptions.h"

#include <algorithm>
#include <charconv>
#include <sqlite3.h>

namespace tessival {

namespace {

constexpr std::string_view kNames[] = {kDisableAfterFailuresOption, kRecheckHoursOption,
                                       kDownloadBeforeTimedCheckOption};

std::optional<std::uint32_t> ParseNumber(std::string_view text, std::uint32_t low,
                                         std::uint32_t high)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        return std::nullopt;
    return value;
}

std::string Range(std::string_view name, std::uint32_t low, std::uint32_t high)
{
    return std::string(name) + " takes a whole number from " + std::to_string(low) + " to " +
           std::to_string(high);
}

} // namespace

bool IsRefreshOption(std::string_view name)
{
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

RefreshOptions LoadRefreshOptions(StoreDatabase& store)
{
    return store.Read([](sqlite3* db) {
        RefreshOptions options;
        Statement read(db, "SELECT name, value FROM options");
        while (read.Valid() && read.Step() == SQLITE_ROW) {
            const std::string name = read.Text(0);
            if (IsRefreshOption(name))
                SetRefreshOption(options, name, read.Text(1)); // a bad row keeps the default
        }
        return options;
    });
}

bool SaveRefreshOptions(StoreDatabase& store, const RefreshOptions& options)
{
    return store.InTransaction([&](sqlite3* db) {
        Statement write(db, "INSERT OR REPLACE INTO options (name, value) VALUES (?1, ?2)");
        if (!write.Valid())
            return false;
        for (const std::string_view name : kNames) {
            sqlite3_reset(write.Get());
            if (write.Bind(1, name).Bind(2, RefreshOptionText(options, name)).Step() != SQLITE_DONE)
                return false;
        }
        return true;
    });
}

std::optional<std::string> SetRefreshOption(RefreshOptions& options, std::string_view name,
                                            std::string_view value)
{
    if (name == kDownloadBeforeTimedCheckOption) {
        if (value != "on" && value != "off")
            return std::string(name) + " takes on or off";
        options.downloadBeforeTimedCheck = value == "on";
        return std::nullopt;
    }
    if (name == kDisableAfterFailuresOption) {
        const auto number = ParseNumber(value, 0, kMaxDisableAfterFailures);
        if (!number)
            return Range(name, 0, kMaxDisableAfterFailures);
        options.disableAfterFailures = *number;
        return std::nullopt;
    }
    if (name == kRecheckHoursOption) {
        const auto number = ParseNumber(value, 1, kMaxRecheckHours);
        if (!number)
            return Range(name, 1, kMaxRecheckHours);
        options.recheckHours = *number;
        return std::nullopt;
    }
    return "unknown option " + std::string(name);
}

std::string RefreshOptionText(const RefreshOptions& options, std::string_view name)
{
    if (name == kDownloadBeforeTimedCheckOption)
        return options.downloadBeforeTimedCheck ? "on" : "off";
    if (name == kDisableAfterFailuresOption)
        return std::to_string(options.disableAfterFailures);
    if (name == kRecheckHoursOption)
        return std::to_string(options.recheckHours);
    return {};
}

std::int64_t DueAt(std::int64_t lastChecked, std::uint32_t consecutiveFailures,
                   std::uint32_t recheckHours)
{
    if (lastChecked <= 0)
        return 0;
    std::int64_t wait = std::int64_t{recheckHours} * 3600;
    for (std::uint32_t i = 0; i < consecutiveFailures && wait < kLongestRecheckSeconds; ++i)
        wait *= 2;
    return lastChecked + std::min(wait, kLongestRecheckSeconds);
}

} // namespace tessival
