#pragma once

// The options of the check history, retries and eviction. They live in the database's options
// table beside the trust options, never in the settings file.

#include "core/OptionBinding.h"
#include "store/StoreDatabase.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessival {

enum class BestBy { Time, Reliability };

struct HistoryOptions {
    std::uint32_t retries = 1;             // "Retry failed checks"
    std::uint32_t removeAfterFailures = 0; // "Remove after N consecutive failures"; 0: off
    std::uint32_t keepChecks = 30;         // checks kept per entry
    std::uint32_t keepDays = 90;           // checks older than this are dropped
    BestBy bestBy = BestBy::Time;          // for "Select the best N" and the browser proxy

    bool operator==(const HistoryOptions&) const = default;
};

inline constexpr std::string_view kRetriesOption = "check.retries";
inline constexpr std::string_view kRemoveAfterFailuresOption = "check.remove-after-failures";
inline constexpr std::string_view kKeepChecksOption = "history.keep-checks";
inline constexpr std::string_view kKeepDaysOption = "history.keep-days";
inline constexpr std::string_view kBestByOption = "check.best-by";

// The fields the options above are bound to, in the order they are listed; their rules are
// the option registry's.
std::span<const BoundOption<HistoryOptions>> HistoryOptionFields();
bool IsHistoryOption(std::string_view name);
HistoryOptions LoadHistoryOptions(StoreDatabase& store);
bool SaveHistoryOptions(StoreDatabase& store, const HistoryOptions& options);

// Sets one option by name from its command-line text. Nothing when it was set; otherwise why not.
std::optional<std::string> SetHistoryOption(HistoryOptions& options, std::string_view name,
                                            std::string_view value);
// The option's value as the command line writes it.
std::string HistoryOptionText(const HistoryOptions& options, std::string_view name);

} // namespace tessival
