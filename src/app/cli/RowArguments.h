#pragma once

#include "app/cli/CliSession.h"

#include <cstddef>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessival::cli {

// Splits "--key VALUE" pairs (only the keys in `allowed`) from the plain words. Nothing when an
// option is unknown, repeated or lacks its value.
struct SplitArguments {
    std::vector<std::string> words;
    std::map<std::string, std::string> options;
};
std::optional<SplitArguments> SplitOptions(Arguments arguments,
                                           std::initializer_list<std::string_view> allowed);

// The file "--ca-bundle FILE" names, empty when the option is not given; nothing, after one
// error line, when FILE is not a file.
std::optional<std::string> CaBundleOption(CliSession& session, const SplitArguments& split);

// A 1-based row number as `list` shows it, converted to a 0-based row; nothing when it does not
// name one of `rowCount` rows.
std::optional<std::size_t> ParseRowNumber(const std::string& text, std::size_t rowCount);

// Rows to delete, 0-based, highest first and without repeats; nothing when any word does not
// name a row.
std::optional<std::vector<std::size_t>> ParseRowNumbers(const std::vector<std::string>& words,
                                                        std::size_t rowCount);

// Removes the rows the words name (1-based, as "list" shows them) from `list`, highest first;
// one `error` line when any word names no row or a removal fails.
template <typename RowList>
int DeleteRows(CliSession& session, Arguments arguments, RowList& list, std::string_view error)
{
    if (arguments.empty())
        return kExitUsage;
    const auto rows = ParseRowNumbers({arguments.begin(), arguments.end()}, list.Count());
    if (!rows)
        return Fail(session, error);
    for (const std::size_t row : *rows) {
        if (!list.RemoveAt(row))
            return Fail(session, error);
    }
    return kExitOk;
}

// The actions of a command over a list of rows: "add", "edit", "delete" and "list".
struct RowActions {
    CommandFunction add;
    CommandFunction edit;
    CommandFunction remove;
    CommandFunction list;
};

// Runs the action the first word names with the words after it; kExitUsage when none is named.
int RunRowAction(CliSession& session, Arguments arguments, const RowActions& actions);

// An aligned table: a numbered heading row and then the rows.
void WriteTextTable(std::ostream& out, const std::vector<std::string>& headings,
                    const std::vector<std::vector<std::string>>& rows);

} // namespace tessival::cli
