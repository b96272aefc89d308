#pragma once

// The check options that live in the database, not in the settings file.

#include "store/StoreDatabase.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tessival {

struct TrustOptions {
    bool endToEnd = true;        // "Verify end to end"
    std::string judgeUrl;        // "Judge URL"; empty: no level, no exit address
    std::string countryDatabase; // a .mmdb file; empty: Debian's geoip-database

    bool operator==(const TrustOptions&) const = default;
};

// Option names as the command line and the database know them.
inline constexpr std::string_view kEndToEndOption = "check.end-to-end";
inline constexpr std::string_view kJudgeUrlOption = "check.judge-url";
inline constexpr std::string_view kCountryDatabaseOption = "check.country-database";

bool CreateOptionsTable(StoreDatabase& store);
// Writes every (name, value) row in one transaction.
bool WriteOptionRows(StoreDatabase& store,
                     std::span<const std::pair<std::string_view, std::string_view>> rows);
TrustOptions LoadTrustOptions(StoreDatabase& store);
bool SaveTrustOptions(StoreDatabase& store, const TrustOptions& options);

// Sets one option by name from its command-line text ("on"/"off" for the flag). Nothing when it
// was set; otherwise why not.
std::optional<std::string> SetTrustOption(TrustOptions& options, std::string_view name,
                                          std::string_view value);
// The judge URL must be an http or https URL with a host; empty turns the judge off.
std::optional<std::string> CheckJudgeUrl(std::string_view url);
// The country database must be a file that exists; empty means Debian's geoip-database.
std::optional<std::string> CheckCountryDatabase(std::string_view path);

} // namespace tessival
