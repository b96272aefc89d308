/*
 * Quotes a single path for a desktop entry's Exec value and splits such a value back into
 * arguments. Both use one escape set, so QuoteExecArgument's output splits back to the one
 * argument it was given.
 */
#include "system/DesktopExec.h"

namespace tessival {

namespace {

bool EscapedInQuotes(char c)
{
    // The four characters that take a backslash inside double quotes; quoting and splitting share
    // this one set.
    return c == '"' || c == '`' || c == '$' || c == '\\';
}

} // namespace

std::string QuoteExecArgument(std::string_view argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (EscapedInQuotes(c))
            quoted += '\\';
        quoted += c;
        // The % is doubled after it is copied, e.g. 50% becomes "50%%" inside the quotes.
        if (c == '%')
            quoted += '%';
    }
    quoted += '"';
    return quoted;
}

std::optional<std::vector<std::string>> SplitExecLine(std::string_view value)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                // A trailing backslash, or one before any character outside the set, fails the
                // whole split, e.g. "a\b" gives nothing.
                if (i + 1 >= value.size() || !EscapedInQuotes(value[i + 1]))
                    return std::nullopt;
                current += value[++i];
            } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
                current += value[++i];
            } else {
                current += c;
            }
            continue;
        }
        // Unquoted blanks end an argument, and runs of them give no empty arguments; an empty pair
        // of quotes still gives one empty argument, since the opening quote set inArgument.
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inArgument)
                arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '\\') {
            // Reserved characters outside quotes are not allowed at all.
            return std::nullopt;
        } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
            current += value[++i];
        } else {
            current += c;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

} // namespace tessival
