#pragma once

// The options of keeping a list fresh: when a failing source is set aside, how many entries
// one page may name, when an entry is due for its next check, and whether the desktop's timed
// check downloads first. They live in
// the database's options table, never in the settings file.

#include "store/BoundOptions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessival {

inline constexpr std::uint32_t kDefaultMaxEntriesPerPage = 200000;

struct RefreshOptions {
    std::uint32_t disableAfterFailures = 3; // failed downloads in a row; 0: never
    std::uint32_t recheckHours = 6;         // a working entry is due this long after its check
    bool downloadBeforeTimedCheck = false;  // "Download before the timed check"
    // A page naming more distinct entries fails; those up to the cap are kept.
    std::uint32_t maxEntriesPerPage = kDefaultMaxEntriesPerPage;

    bool operator==(const RefreshOptions&) const = default;
};

inline constexpr std::string_view kDisableAfterFailuresOption = "download.disable-after-failures";
inline constexpr std::string_view kRecheckHoursOption = "check.recheck-hours";
inline constexpr std::string_view kDownloadBeforeTimedCheckOption = "timed-check.download-first";
inline constexpr std::string_view kMaxEntriesPerPageOption = "download.max-entries-per-page";

// The fields the options above are bound to, in the order they are listed; their rules are
// the option registry's.
std::span<const BoundOption<RefreshOptions>> RefreshOptionFields();
bool IsRefreshOption(std::string_view name);
RefreshOptions LoadRefreshOptions(StoreDatabase& store);
bool SaveRefreshOptions(StoreDatabase& store, const RefreshOptions& options);
// Sets one option by name from its command-line text. Nothing when it was set; otherwise why not.
std::optional<std::string> SetRefreshOption(RefreshOptions& options, std::string_view name,
                                            std::string_view value);
// The option's value as the command line writes it.
std::string RefreshOptionText(const RefreshOptions& options, std::string_view name);

// When an entry falls due for its next check: a working one `recheckHours` after its last
// check; one that failed `consecutiveFailures` times in a row waits twice as long for each
// failure, at most a week; one never checked (lastChecked 0) is due at once.
std::int64_t DueAt(std::int64_t lastChecked, std::uint32_t consecutiveFailures,
                   std::uint32_t recheckHours);
inline constexpr std::int64_t kLongestRecheckSeconds = 7 * 24 * 3600;

} // namespace tessival
