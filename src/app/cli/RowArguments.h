#pragma once

#include "app/cli/CliSession.h"

#include <cstddef>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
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

// A 1-based row number as `list` shows it, converted to a 0-based row; nothing when it does not
// name one of `rowCount` rows.
std::optional<std::size_t> ParseRowNumber(const std::string& text, std::size_t rowCount);

// Rows to delete, 0-based, highest first and without repeats; nothing when any word does not
// name a row.
std::optional<std::vector<std::size_t>> ParseRowNumbers(const std::vector<std::string>& words,
                                                        std::size_t rowCount);

// An aligned table: a numbered heading row and then the rows.
void WriteTextTable(std::ostream& out, const std::vector<std::string>& headings,
                    const std::vector<std::vector<std::string>>& rows);

} // namespace tessival::cli
