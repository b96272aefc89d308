#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tessival {

// Held by the main window.
struct GeneralOptions {
    std::int32_t timedCheckOn = 0;
    std::uint32_t timedCheckProxies = 2; // a ProxyFilter value
    std::uint32_t timedCheckIntervalMinutes = 180;
    std::int32_t minimizeAtStart = 0;
    std::int32_t runAtStartup = 0;

    bool operator==(const GeneralOptions&) const = default;
};

// Held by the document; its accept rule takes every value as it comes.
struct CheckOptions {
    std::uint32_t connectTimeoutMs = 5000;
    std::uint32_t checkTimeoutMs = 45000;
    std::uint32_t threads = 30;
    std::int32_t autoSetBrowserProxy = 0;
    std::int32_t autoDeleteNotWorking = 0;
    std::int32_t autoSelectBest = 0;
    std::uint32_t bestCount = 10;

    bool operator==(const CheckOptions&) const = default;
};

// Held by the web resource list.
struct DownloadOptions {
    std::uint32_t connectTimeoutMs = 5000;
    std::uint32_t downloadTimeoutMs = 30000;
    std::uint32_t threads = 10;
    std::string defaultProxyType = "HTTP";
    std::int32_t useProxy = 0;
    std::uint32_t proxyAddress = 0xC0A80001; // 192.168.0.1, host order
    std::uint16_t proxyPort = 8080;

    bool operator==(const DownloadOptions&) const = default;
};

// Held by the scan task list.
struct ScanOptions {
    std::uint32_t connectTimeoutMs = 5000;
    std::uint32_t threads = 30;

    bool operator==(const ScanOptions&) const = default;
};

// Each value of `offered` that fails its accept rule is ignored and the current one stays.
void ApplyCheckOptions(CheckOptions& current, const CheckOptions& offered);
void ApplyDownloadOptions(DownloadOptions& current, const DownloadOptions& offered);
void ApplyScanOptions(ScanOptions& current, const ScanOptions& offered);

// The widths the list views' columns are created with; the settings file keeps the user's.
struct ColumnWidths {
    std::array<std::uint16_t, 7> proxyList{50, 118, 58, 58, 68, 88, 138};
    std::array<std::uint16_t, 3> webResources{188, 388, 188};
    std::array<std::uint16_t, 5> scanTasks{68, 118, 118, 68, 388};

    bool operator==(const ColumnWidths&) const = default;
};

// The options dialog's ranges.
inline constexpr std::uint32_t kMinTimedCheckIntervalMinutes = 10;
inline constexpr std::uint32_t kMaxTimedCheckIntervalMinutes = 99999;

// The values an option takes; outside them the dialog refuses the field, or the apply step
// keeps the value in force.
struct UnsignedRange {
    std::uint32_t min;
    std::uint32_t max;
    constexpr bool Holds(std::uint32_t value) const { return value >= min && value <= max; }
};
inline constexpr UnsignedRange kBestCountRange{1, 38};
inline constexpr UnsignedRange kDownloadConnectTimeoutMsRange{1, 599999};
inline constexpr UnsignedRange kDownloadTimeoutMsRange{1, 1799999};
inline constexpr UnsignedRange kDownloadThreadsRange{1, 199};
inline constexpr UnsignedRange kScanConnectTimeoutMsRange{101, 599999};
inline constexpr UnsignedRange kScanThreadsRange{1, 500};

} // namespace tessival
