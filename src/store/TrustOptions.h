#pragma once

// The check options that live in the database, not in the settings file.

#include "store/BoundOptions.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessival {

struct TrustOptions {
    bool endToEnd = true; // "Verify end to end"
    // "Judge URL": one or more URLs separated by spaces, asked in order until one answers;
    // empty: no level, no exit address.
    std::string judgeUrl;
    std::string countryDatabase; // a .mmdb file; empty: Debian's geoip-database
    // A PEM file of authorities trusted beside the system's, for private verify pages,
    // judges and targets; empty: the system's alone.
    std::string caFile = {};
    // The page the user cares about: fetched through every proxy that passed its verify page,
    // it must answer with `targetStatus` and hold `targetString`. Empty URL: no target.
    std::string targetUrl = {};
    std::string targetString = {};
    std::uint32_t targetStatus = 200;
    // Entries that came without a type are marked, and the next check finds their type.
    bool detectType = true;

    bool operator==(const TrustOptions&) const = default;
};

// Option names as the command line and the database know them.
inline constexpr std::string_view kEndToEndOption = "check.end-to-end";
inline constexpr std::string_view kJudgeUrlOption = "check.judge-url";
inline constexpr std::string_view kCountryDatabaseOption = "check.country-database";
inline constexpr std::string_view kCaFileOption = "check.ca-file";
inline constexpr std::string_view kTargetUrlOption = "check.target-url";
inline constexpr std::string_view kTargetStringOption = "check.target-string";
inline constexpr std::string_view kTargetStatusOption = "check.target-status";
inline constexpr std::string_view kDetectTypeOption = "check.detect-type";

// The fields the options above are bound to, in the order they are listed.
std::span<const BoundOption<TrustOptions>> TrustOptionFields();
TrustOptions LoadTrustOptions(StoreDatabase& store);
bool SaveTrustOptions(StoreDatabase& store, const TrustOptions& options);

// Sets one option by name from its command-line text ("on"/"off" for the flag). Nothing when it
// was set; otherwise why not.
std::optional<std::string> SetTrustOption(TrustOptions& options, std::string_view name,
                                          std::string_view value);
// The option's value as the command line writes it.
std::string TrustOptionText(const TrustOptions& options, std::string_view name);
// Every judge URL must be an http or https URL with a host; empty turns the judge off.
std::optional<std::string> CheckJudgeUrl(std::string_view urls);
// The judge URLs of the option's text, in the order they are asked.
std::vector<std::string> JudgeUrls(std::string_view text);
// The target URL must be an http or https URL with a host; empty turns the target off.
std::optional<std::string> CheckTargetUrl(std::string_view url);
// A file that exists, or empty.
std::optional<std::string> CheckCaFile(std::string_view path);
// The country database must be a file that exists; empty means Debian's geoip-database.
std::optional<std::string> CheckCountryDatabase(std::string_view path);

} // namespace tessival
