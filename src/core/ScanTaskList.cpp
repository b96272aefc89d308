/*
 * Holds the scan tasks as their display texts plus, for each row that parses, a numeric address
 * range, so the scanner can address every target by a single ordinal without expanding any range.
 * Each row caches ordinalsBefore, the number of addresses in all rows above it. Every change
 * rebuilds that cache from the changed row down with RecountFrom, then tells the optional
 * ListObserver. CountScanAddresses reads the total off the last row, and ScanAddressAt
 * binary-searches the cache to turn an ordinal back into a type, address and port.
 */
#include "core/ScanTaskList.h"

#include "core/FieldChecks.h"
#include "core/Ipv4.h"
#include "core/ListObserver.h"

#include <algorithm>
#include <charconv>

namespace tessival {

namespace {

std::optional<std::string> CheckValues(const ScanTaskValues& values)
{
    // The rules are checked in this order and only the first failing one's message is returned;
    // zero is refused for either address.
    if (values.start == 0 || values.end == 0)
        return std::string("IP Address couln't be 0!");
    if (values.start > values.end)
        return std::string("Start IP couln't more than End IP!");
    // The port is held as 32 bits in ScanTaskValues, so values above 65535 can reach this check.
    if (values.port == 0 || values.port > 65535)
        return std::string("Port should between 1 to 65535!");
    return std::nullopt;
}

ScanTask ToTask(const ScanTaskValues& values)
{
    return {values.type, FormatIpv4(values.start), FormatIpv4(values.end),
            std::to_string(values.port), values.remark};
}

// Accepts only a whole decimal text in 1..65535: "8080" gives 8080, while "80x" fails because
// from_chars stops before the end, and "0" or "70000" fail the range test.
std::optional<std::uint16_t> ParsePort(std::string_view text)
{
    unsigned value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::optional<std::string> CheckScanTaskFields(std::string_view portText, ScanTaskValues& values)
{
    if (auto refusal = ParseUnsignedField(portText, 1, 65535, values.port))
        return refusal;
    if (auto refusal = CheckMaxLength(values.type, kScanTypeLimit))
        return refusal;
    return CheckMaxLength(values.remark, kScanRemarkLimit);
}

// A row keeps its texts even when they do not parse; range is set only when both addresses and the
// port parse and start <= end, so any other row counts zero addresses.
ScanTaskList::Row ScanTaskList::MakeRow(ScanTask task)
{
    Row row{std::move(task), std::nullopt, 0};
    const auto start = ParseIpv4(row.task.startIp);
    const auto end = ParseIpv4(row.task.endIp);
    const auto port = ParsePort(row.task.port);
    if (start && end && port && *start <= *end)
        row.range = Range{*start, *end, *port};
    return row;
}

void ScanTaskList::RecountFrom(std::size_t row)
{
    for (; row < rows_.size(); ++row) {
        if (row == 0) {
            rows_[row].ordinalsBefore = 0;
            continue;
        }
        const Row& above = rows_[row - 1];
        const std::uint64_t aboveCount =
            above.range ? std::uint64_t{above.range->end} - above.range->start + 1 : 0;
        rows_[row].ordinalsBefore = above.ordinalsBefore + aboveCount;
    }
}

std::optional<std::string> ScanTaskList::Add(const ScanTaskValues& values)
{
    if (auto refusal = CheckValues(values))
        return refusal;
    AppendLoaded(ToTask(values));
    return std::nullopt;
}

std::optional<std::string> ScanTaskList::Edit(std::size_t row, const ScanTaskValues& values)
{
    if (row >= rows_.size())
        return std::string("Edit Scan Task Error!");
    if (auto refusal = CheckValues(values))
        return refusal;
    // The edited row's address count may change, so every row below it is recounted.
    rows_[row] = MakeRow(ToTask(values));
    RecountFrom(row);
    if (view_)
        view_->RowChanged(row);
    return std::nullopt;
}

bool ScanTaskList::ReadValues(std::size_t row, ScanTaskValues& values) const
{
    if (row >= rows_.size())
        return false;
    const ScanTask& task = rows_[row].task;
    const auto start = ParseIpv4(task.startIp);
    const auto end = ParseIpv4(task.endIp);
    const auto port = ParsePort(task.port);
    values.type = task.type;
    values.start = start.value_or(0);
    values.end = end.value_or(0);
    values.port = port.value_or(0);
    values.remark = task.remark;
    return start && end && port;
}

// Takes the texts as given, without CheckValues, so a row brought this way may hold no addresses;
// Add ends here after its own checks.
void ScanTaskList::AppendLoaded(const ScanTask& task)
{
    rows_.push_back(MakeRow(task));
    RecountFrom(rows_.size() - 1);
    if (view_)
        view_->RowAppended(rows_.size() - 1);
}

bool ScanTaskList::InsertAt(std::size_t row, const ScanTask& task)
{
    if (row > rows_.size())
        return false;
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(row), MakeRow(task));
    RecountFrom(row);
    if (view_)
        view_->RowsReset();
    return true;
}

bool ScanTaskList::RemoveAt(std::size_t row)
{
    if (row >= rows_.size())
        return false;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
    RecountFrom(row);
    if (view_)
        view_->RowRemoved(row);
    return true;
}

void ScanTaskList::RemoveAll()
{
    // An empty list has nothing to recount.
    rows_.clear();
    if (view_)
        view_->RowsReset();
}

std::uint64_t ScanTaskList::CountScanAddresses() const
{
    if (rows_.empty())
        return 0;
    const Row& last = rows_.back();
    // The total is the last row's ordinalsBefore plus its own count: for the three example rows,
    // 10 + 5 = 15.
    return last.ordinalsBefore +
           (last.range ? std::uint64_t{last.range->end} - last.range->start + 1 : 0);
}

bool ScanTaskList::ScanAddressAt(std::uint64_t ordinal, ScanTarget& target) const
{
    if (ordinal >= CountScanAddresses())
        return false;
    // The last row that starts at or before the ordinal and holds addresses.
    auto it =
        std::upper_bound(rows_.begin(), rows_.end(), ordinal,
                         [](std::uint64_t n, const Row& row) { return n < row.ordinalsBefore; });
    do {
        --it;
    } while (!it->range);
    const Range& range = *it->range;
    target.type = it->task.type;
    // The offset is less than the range's size, so it fits in 32 bits and stays within start..end.
    target.address = range.start + static_cast<std::uint32_t>(ordinal - it->ordinalsBefore);
    target.port = range.port;
    return true;
}

void ScanTaskList::SetScanOptions(const ScanOptions& options)
{
    // The new values are not copied wholesale; ApplyScanOptions decides which of them options_
    // takes.
    ApplyScanOptions(options_, options);
}

} // namespace tessival
