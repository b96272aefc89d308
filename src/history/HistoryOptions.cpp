#include "history/HistoryOptions.h"

#include <charconv>
#include <sqlite3.h>

namespace tessival {

namespace {

struct NumberOption {
    std::string_view name;
    std::uint32_t HistoryOptions::*field;
    std::uint32_t low;
    std::uint32_t high;
};

constexpr NumberOption kNumbers[] = {
    {kRetriesOption, &HistoryOptions::retries, 0, kMaxRetries},
    {kRemoveAfterFailuresOption, &HistoryOptions::removeAfterFailures, 0, kMaxRemoveAfterFailures},
    {kKeepChecksOption, &HistoryOptions::keepChecks, 1, kMaxKeepChecks},
    {kKeepDaysOption, &HistoryOptions::keepDays, 1, kMaxKeepDays},
};

const NumberOption* FindNumber(std::string_view name)
{
    for (const NumberOption& option : kNumbers) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

std::optional<std::uint32_t> ParseNumber(std::string_view text)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

bool IsHistoryOption(std::string_view name)
{
    return FindNumber(name) != nullptr || name == kBestByOption;
}

HistoryOptions LoadHistoryOptions(StoreDatabase& store)
{
    return store.Read([](sqlite3* db) {
        HistoryOptions options;
        Statement read(db, "SELECT name, value FROM options");
        while (read.Valid() && read.Step() == SQLITE_ROW)
            SetHistoryOption(options, read.Text(0), read.Text(1)); // a bad row keeps the default
        return options;
    });
}

bool SaveHistoryOptions(StoreDatabase& store, const HistoryOptions& options)
{
    return store.InTransaction([&](sqlite3* db) {
        Statement write(db, "INSERT OR REPLACE INTO options (name, value) VALUES (?1, ?2)");
        if (!write.Valid())
            return false;
        std::string_view names[std::size(kNumbers) + 1];
        for (std::size_t i = 0; i < std::size(kNumbers); ++i)
            names[i] = kNumbers[i].name;
        names[std::size(kNumbers)] = kBestByOption;
        for (const std::string_view name : names) {
            sqlite3_reset(write.Get());
            if (write.Bind(1, name).Bind(2, HistoryOptionText(options, name)).Step() != SQLITE_DONE)
                return false;
        }
        return true;
    });
}

std::optional<std::string> SetHistoryOption(HistoryOptions& options, std::string_view name,
                                            std::string_view value)
{
    if (name == kBestByOption) {
        if (value != "time" && value != "reliability")
            return std::string(name) + " takes time or reliability";
        options.bestBy = value == "time" ? BestBy::Time : BestBy::Reliability;
        return std::nullopt;
    }
    const NumberOption* option = FindNumber(name);
    if (!option)
        return "unknown option " + std::string(name);
    const auto number = ParseNumber(value);
    if (!number || *number < option->low || *number > option->high)
        return std::string(name) + " takes a whole number from " + std::to_string(option->low) +
               " to " + std::to_string(option->high);
    options.*(option->field) = *number;
    return std::nullopt;
}

std::string HistoryOptionText(const HistoryOptions& options, std::string_view name)
{
    if (name == kBestByOption)
        return options.bestBy == BestBy::Time ? "time" : "reliability";
    const NumberOption* option = FindNumber(name);
    return option ? std::to_string(options.*(option->field)) : std::string();
}

} // namespace tessival
