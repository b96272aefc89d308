#pragma once

#include "core/Options.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessival {

class ListObserver;

// One row as shown: "Type", "Start IP", "End IP", "Port", "Remark". The texts are the store;
// numbers are read back from them.
struct ScanTask {
    std::string type;
    std::string startIp;
    std::string endIp;
    std::string port;
    std::string remark;

    bool operator==(const ScanTask&) const = default;
};

// What the task dialog edits.
struct ScanTaskValues {
    std::string type = "HTTP";
    std::uint32_t start = 0; // host order
    std::uint32_t end = 0;
    std::uint32_t port = 8080;
    std::string remark;
};

// One address to try.
struct ScanTarget {
    std::string type;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

inline constexpr std::size_t kScanTypeLimit = 10;
inline constexpr std::size_t kScanRemarkLimit = 1000;

// The dialog's own checks on OK: port text, then the length limits. Fills `values.port`.
std::optional<std::string> CheckScanTaskFields(std::string_view portText, ScanTaskValues& values);

// The scan tasks of the scan bar, in scan order, with the scan options. The addresses of all
// rows are numbered in one sequence (ordinals); no list of addresses is ever built.
class ScanTaskList final {
public:
    std::size_t Count() const { return rows_.size(); }
    const ScanTask& At(std::size_t row) const { return rows_.at(row).task; }

    // Add and edit return the message to show when refused, nothing when done.
    std::optional<std::string> Add(const ScanTaskValues& values);
    std::optional<std::string> Edit(std::size_t row, const ScanTaskValues& values);
    // Reads a row back for the edit dialog; false when its texts do not parse.
    bool ReadValues(std::size_t row, ScanTaskValues& values) const;
    void AppendLoaded(const ScanTask& task);
    bool RemoveAt(std::size_t row);
    // Puts a removed row back at `row` (at most Count()); an undone delete.
    bool InsertAt(std::size_t row, const ScanTask& task);
    void RemoveAll();

    // Rows whose addresses or port do not parse, or whose start lies above the end, hold no
    // addresses: only a file can bring them, and a wrapped range would be four billion long.
    bool IsScannable(std::size_t row) const { return rows_.at(row).range.has_value(); }
    std::uint64_t CountScanAddresses() const;
    bool ScanAddressAt(std::uint64_t ordinal, ScanTarget& target) const;

    const ScanOptions& GetScanOptions() const { return options_; }
    // Applies the accept rules value by value.
    void SetScanOptions(const ScanOptions& options);

    void SetView(ListObserver* view) { view_ = view; }

private:
    struct Range {
        std::uint32_t start;
        std::uint32_t end;
        std::uint16_t port;
    };
    struct Row {
        ScanTask task;
        std::optional<Range> range;
        std::uint64_t ordinalsBefore = 0; // addresses of the rows above
    };

    static Row MakeRow(ScanTask task);
    void RecountFrom(std::size_t row);

    std::vector<Row> rows_;
    ScanOptions options_;
    ListObserver* view_ = nullptr;
};

} // namespace tessival
