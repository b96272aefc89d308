#include "app/cli/RowArguments.h"

#include "core/FieldChecks.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <ostream>

namespace tessival::cli {

std::optional<SplitArguments> SplitOptions(Arguments arguments,
                                           std::initializer_list<std::string_view> allowed)
{
    SplitArguments split;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (!word.starts_with("--") || word == "--") {
            split.words.push_back(word);
            continue;
        }
        if (std::find(allowed.begin(), allowed.end(), word) == allowed.end() ||
            i + 1 >= arguments.size() || split.options.contains(word))
            return std::nullopt;
        split.options[word] = arguments[++i];
    }
    return split;
}

std::optional<std::string> CaBundleOption(CliSession& session, const SplitArguments& split)
{
    const auto it = split.options.find("--ca-bundle");
    if (it == split.options.end())
        return std::string();
    std::error_code error;
    if (!std::filesystem::is_regular_file(it->second, error)) {
        Fail(session, it->second + ": no such file");
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::size_t> ParseRowNumber(const std::string& text, std::size_t rowCount)
{
    std::size_t number = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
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
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int RunRowAction(CliSession& session, Arguments arguments, const RowActions& actions)
{
    if (arguments.empty())
        return kExitUsage;
    const std::string& action = arguments[0];
    const Arguments rest = arguments.subspan(1);
    if (action == "add")
        return actions.add(session, rest);
    if (action == "edit")
        return actions.edit(session, rest);
    if (action == "delete")
        return actions.remove(session, rest);
    if (action == "list")
        return actions.list(session, rest);
    return kExitUsage;
}

void WriteTextTable(std::ostream& out, const std::vector<std::string>& headings,
                    const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::vector<std::string>> lines;
    lines.reserve(rows.size() + 1);
    lines.push_back({"#"});
    lines.back().insert(lines.back().end(), headings.begin(), headings.end());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        lines.push_back({std::to_string(i + 1)});
        lines.back().insert(lines.back().end(), rows[i].begin(), rows[i].end());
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
