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

std::array<std::string, kColumns> RowTexts(const ProxyServer& entry)
{
    std::array<std::string, kColumns> texts;
    texts[0] = entry.ticked == 1 ? "[x]" : "[ ]";
    for (int column = 0; column < kProxyColumnCount; ++column)
        texts[column + 1] = VisibleText(ProxyColumnText(entry, column));
    if (!entry.password.empty())
        texts[5] = "********";
    return texts;
}

} // namespace

void WriteProxyTable(std::ostream& out, const std::vector<ProxyServer>& entries)
{
    std::vector<std::array<std::string, kColumns>> rows;
    rows.reserve(entries.size() + 1);
    rows.push_back({});
    std::copy(kHeadings.begin(), kHeadings.end(), rows.back().begin());
    for (const ProxyServer& entry : entries)
        rows.push_back(RowTexts(entry));

    std::array<std::size_t, kColumns> widths{};
    for (const auto& row : rows)
        for (int c = 0; c < kColumns; ++c)
            widths[c] = std::max(widths[c], CountCharacters(row[c]));

    for (const auto& row : rows) {
        std::string line;
        for (int c = 0; c < kColumns; ++c) {
            line += row[c];
            if (c + 1 < kColumns)
                line.append(widths[c] - CountCharacters(row[c]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << '\n';
    }
    out << entries.size() << (entries.size() == 1 ? " proxy server\n" : " proxy servers\n");
}

} // namespace tessival::cli
