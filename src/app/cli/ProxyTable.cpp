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

constexpr int kColumns = kProxyColumnCount + 1; // a tick column first
constexpr std::array<const char*, kColumns> kHeadings = {
    "", "Type", "Proxy Server", "Port", "User", "Password", "Time(s)/Status", "--Remark--"};

std::vector<std::string> RowTexts(const ProxyServer& entry)
{
    std::vector<std::string> texts(kColumns);
    texts[0] = entry.ticked == 1 ? "[x]" : "[ ]";
    for (int column = 0; column < kProxyColumnCount; ++column)
        texts[column + 1] = VisibleText(ProxyColumnText(entry, column));
    if (!entry.password.empty())
        texts[5] = "********";
    return texts;
}

} // namespace

void WriteProxyTable(std::ostream& out, const std::vector<ProxyServer>& entries,
                     const ExtraColumns* extra)
{
    std::vector<std::vector<std::string>> rows;
    rows.reserve(entries.size() + 1);
    rows.emplace_back(kHeadings.begin(), kHeadings.end());
    if (extra)
        rows.back().insert(rows.back().end(), extra->headings.begin(), extra->headings.end());
    const std::size_t columns = rows.back().size();
    for (const ProxyServer& entry : entries) {
        rows.push_back(RowTexts(entry));
        if (extra) {
            std::vector<std::string> more = extra->texts(entry);
            more.resize(extra->headings.size());
            rows.back().insert(rows.back().end(), more.begin(), more.end());
        }
    }

    std::vector<std::size_t> widths(columns, 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < columns; ++c)
            widths[c] = std::max(widths[c], CountCharacters(row[c]));

    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < columns; ++c) {
            line += row[c];
            if (c + 1 < columns)
                line.append(widths[c] - CountCharacters(row[c]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << '\n';
    }
    out << entries.size() << (entries.size() == 1 ? " proxy server\n" : " proxy servers\n");
}

} // namespace tessival::cli
