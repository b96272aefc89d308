#pragma once

#include "core/AppState.h"

#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace tessival::cli {

// What a command works on: the state loaded from the home folder's settings file, written
// back when the command has run.
struct CliSession {
    std::filesystem::path home;
    AppState state;
    bool verbose = false;
    std::ostream& out;
    std::ostream& err;
};

using Arguments = std::span<const std::string>;

// Exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A command's body; returns the exit code. kExitUsage makes the caller print the usage.
using CommandFunction = int (*)(CliSession& session, Arguments arguments);

struct CliCommand {
    std::string_view name;
    std::string_view usage;   // the arguments, e.g. "FILE..."
    std::string_view summary; // one line for the usage text
    CommandFunction run;
};

// One line on stderr, prefixed with the program's name; returns kExitFailure.
int Fail(CliSession& session, std::string_view message);

} // namespace tessival::cli
