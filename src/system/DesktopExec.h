#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessival {

// The argument rules of a desktop entry's Exec key, on the value after its string escapes
// (\s, \n, \t, \r, \\) have been undone; a key-file writer applies those on top.

// One argument, always in double quotes: inside them ", `, $ and \ are escaped with a
// backslash and % is doubled, so blanks, quotes and field codes in a path stay one literal
// argument.
std::string QuoteExecArgument(std::string_view argument);

// The arguments of an Exec value; nothing when a quote is left open or a backslash stands
// where the rules forbid it. Field codes other than %% are kept as they stand.
std::optional<std::vector<std::string>> SplitExecLine(std::string_view value);

} // namespace tessival
