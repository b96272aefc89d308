#pragma once

#include "core/AppState.h"
#include "store/StoreWait.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessival::cli {

// What a command works on: the state loaded from the data folder's settings file, written
// back when a command that changes it has run.
struct CliSession {
    std::filesystem::path home;
    AppState state;
    bool verbose = false;
    std::ostream& out;
    std::ostream& err;
    // Set while the desktop program has the folder open: carries out a run there ("check all",
    // "download", "scan") and returns its tally's words, or nothing (after saying why).
    std::function<std::optional<std::vector<std::string>>(const std::string& run)> runInDesktop;
    // How the command meets a database another process is writing.
    StoreWait storeWait;
    // The command only reads: the database is opened to read, and nothing is written.
    bool readsOnly = false;
    // Work a command left running (an import's marks going into the database) while the
    // settings file is written: it is waited for before the new file replaces the old, so a
    // crash never leaves entries whose marks were lost. Safe to call more than once.
    std::function<void()> finishBeforeSave = {};
};

// Exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStopped = 130; // Ctrl-C; what was done is kept

// One line on stderr, prefixed with the program's name; returns kExitFailure.
int Fail(CliSession& session, std::string_view message);

} // namespace tessival::cli
