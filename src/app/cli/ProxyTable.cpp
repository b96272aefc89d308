/*
 * Prints proxy entries as an aligned text table. WriteProxyTable builds one row per entry from
 * RowTexts, appends any extra columns, and keeps only the asked-for columns. It walks the entries
 * twice through the EachEntry callback: once to find each column's widest text and once to print.
 * ProxyTableColumnNames and CompactProxyTableColumns give the lower-case names that `only` is
 * matched against, in kNames' order followed by the extra headings.
 */
#include "app/cli/ProxyTable.h"

#include "app/cli/TerminalText.h"
#include "core/FieldChecks.h"
#include "core/TessivalDoc.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace tessival::cli {

namespace {

// kHeadings and kNames must stay in step, index for index, with RowTexts: index 0 is the tick and
// then come ProxyColumnText's columns, each shifted up by one.
constexpr int kColumns = kProxyColumnCount + 1; // a tick column first
constexpr std::array<const char*, kColumns> kHeadings = {
    "", "Type", "Proxy Server", "Port", "User", "Password", "Time (s) / Status", "Remark"};

constexpr std::array<const char*, kColumns> kNames = {"ticked", "type",     "address", "port",
                                                      "user",   "password", "status",  "remark"};

// "Exit Address" -> "exit-address".
std::string ColumnName(const std::string& heading)
{
    std::string name = heading;
    for (char& c : name)
        c = c == ' ' ? '-' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return name;
}

std::vector<std::string> RowTexts(const ProxyServer& entry)
{
    std::vector<std::string> texts(kColumns);
    texts[0] = entry.ticked == 1 ? "[x]" : "[ ]";
    for (int column = 0; column < kProxyColumnCount; ++column)
        texts[column + 1] = VisibleText(ProxyColumnText(entry, column));
    // Index 5 is the password column of kNames. A non-empty password becomes eight stars, and an
    // empty one stays blank.
    if (!entry.password.empty())
        texts[5] = "********";
    return texts;
}

} // namespace

const std::vector<std::string>& ProxyTableColumnNames()
{
    // Built on the first call. These nine names select an extra column only when they equal
    // ColumnName of one of `extra`'s headings.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all(kNames.begin(), kNames.end());
        for (const char* heading :
             {"Reason", "Anonymity", "Exit Address", "Country", "Last Checked", "Success Rate",
              "Median Time", "Last Working", "Consecutive Failures"})
            all.push_back(ColumnName(heading));
        return all;
    }();
    return names;
}

const std::vector<std::string>& CompactProxyTableColumns()
{
    static const std::vector<std::string> names = {"ticked", "type",   "address", "port",
                                                   "user",   "status", "remark",  "reason"};
    return names;
}

void WriteProxyTable(std::ostream& out, const EachEntry& entries, const ExtraColumns* extra,
                     const std::vector<std::string>* only)
{
    std::vector<std::string> headings(kHeadings.begin(), kHeadings.end());
    if (extra)
        headings.insert(headings.end(), extra->headings.begin(), extra->headings.end());
    // The columns shown, by their place in a whole row.
    std::vector<std::size_t> kept;
    // A name in `only` that matches no column is ignored, and `only`'s own order does not matter
    // because kept follows the table's order. An empty `only` keeps no column at all.
    if (only) {
        std::vector<std::string> names(kNames.begin(), kNames.end());
        if (extra)
            for (const std::string& heading : extra->headings)
                names.push_back(ColumnName(heading));
        for (std::size_t c = 0; c < names.size(); ++c)
            if (std::find(only->begin(), only->end(), names[c]) != only->end())
                kept.push_back(c);
    } else {
        for (std::size_t c = 0; c < headings.size(); ++c)
            kept.push_back(c);
    }
    // Moves the kept cells into a new row, so the headings and every row end with kept.size()
    // cells in the same order.
    const auto shown = [&](std::vector<std::string>& row) {
        std::vector<std::string> picked;
        picked.reserve(kept.size());
        for (const std::size_t c : kept)
            picked.push_back(std::move(row[c]));
        row = std::move(picked);
    };
    const auto rowOf = [&](const ProxyServer& entry) {
        std::vector<std::string> row = RowTexts(entry);
        if (extra) {
            std::vector<std::string> more = extra->texts(entry);
            // Padding or cutting to the heading count keeps each row as wide as the headings, so
            // the indices in kept stay valid.
            more.resize(extra->headings.size());
            row.insert(row.end(), std::make_move_iterator(more.begin()),
                       std::make_move_iterator(more.end()));
        }
        shown(row);
        return row;
    };
    shown(headings);
    const std::size_t columns = headings.size();

    std::vector<std::size_t> widths(columns, 0);
    const auto widen = [&](const std::vector<std::string>& row) {
        for (std::size_t c = 0; c < columns; ++c)
            widths[c] = std::max(widths[c], CountCharacters(row[c]));
    };
    widen(headings);
    std::size_t count = 0;
    // First pass: only the widths and the count survive, and each row is dropped after widen.
    entries([&](const ProxyServer& entry) {
        widen(rowOf(entry));
        ++count;
    });

    std::string line;
    const auto print = [&](const std::vector<std::string>& row) {
        line.clear();
        for (std::size_t c = 0; c < columns; ++c) {
            line += row[c];
            if (c + 1 < columns)
                line.append(widths[c] - CountCharacters(row[c]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        line += '\n';
        out << line;
    };
    print(headings);
    entries([&](const ProxyServer& entry) { print(rowOf(entry)); });
    out << count << (count == 1 ? " proxy server\n" : " proxy servers\n");
}

} // namespace tessival::cli
