/*
 * Parses the row numbers and --ca-bundle paths that the commands take, and prints the numbered
 * text tables of the list commands.
 */
#include "app/cli/RowArguments.h"

#include "app/cli/TerminalText.h"
#include "core/FieldChecks.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <ostream>

namespace tessival::cli {

std::optional<std::string> CaBundleOption(CliSession& session, const std::string& file)
{
    // No --ca-bundle is not an error: the empty string means no extra authority file.
    if (file.empty())
        return std::string();
    std::error_code error;
    // Anything but an existing regular file fails here, directories included. The path itself is
    // returned unchanged.
    if (!std::filesystem::is_regular_file(file, error)) {
        Fail(session, file + ": no such file");
        return std::nullopt;
    }
    return file;
}

std::optional<std::size_t> ParseRowNumber(const std::string& text, std::size_t rowCount)
{
    std::size_t number = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // Accepts only plain decimal digits that fill the whole text; a sign, spaces, trailing letters
    // or a value too big for size_t are refused. With 5 rows, "3" gives 2, while "0", "6" and "3x"
    // give nothing.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        number == 0 || number > rowCount)
        return std::nullopt;
    return number - 1;
}

std::optional<std::vector<std::size_t>> ParseRowNumbers(const std::vector<std::string>& words,
                                                        std::size_t rowCount)
{
    std::vector<std::size_t> rows;
    for (const std::string& word : words) {
        const auto row = ParseRowNumber(word, rowCount);
        if (!row)
            return std::nullopt;
        rows.push_back(*row);
    }
    // Sorted from high to low without repeats, so callers can erase by index from the back.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void WriteTextTable(std::ostream& out, const std::vector<std::string>& headings,
                    const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::vector<std::string>> lines;
    lines.reserve(rows.size() + 1);
    // Every table gets a leading "#" column that numbers rows from 1, the numbers ParseRowNumber
    // accepts.
    lines.push_back({"#"});
    lines.back().insert(lines.back().end(), headings.begin(), headings.end());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        lines.push_back({std::to_string(i + 1)});
        for (const std::string& cell : rows[i])
            lines.back().push_back(VisibleText(cell));
    }
    std::vector<std::size_t> widths(headings.size() + 1, 0);
    for (const auto& line : lines)
        for (std::size_t c = 0; c < line.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], CountCharacters(line[c]));
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t c = 0; c < line.size(); ++c) {
            text += line[c];
            if (c + 1 < line.size())
                text.append(widths[c] - CountCharacters(line[c]) + 2, ' ');
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out << text << '\n';
    }
}

} // namespace tessival::cli
