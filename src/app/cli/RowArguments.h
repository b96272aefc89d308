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

// The file --ca-bundle names, empty when the option is not given; nothing, after one error
// line, when it names no file.
std::optional<std::string> CaBundleOption(CliSession& session, const std::string& file);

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
int DeleteRows(CliSession& session, const std::vector<std::string>& words, RowList& list,
               std::string_view error)
{
    const auto rows = ParseRowNumbers(words, list.Count());
    if (!rows)
        return Fail(session, error);
    for (const std::size_t row : *rows) {
        if (!list.RemoveAt(row))
            return Fail(session, error);
    }
    return kExitOk;
}

// An aligned table: a numbered heading row and then the rows, control bytes made visible.
void WriteTextTable(std::ostream& out, const std::vector<std::string>& headings,
                    const std::vector<std::vector<std::string>>& rows);

} // namespace tessival::cli
