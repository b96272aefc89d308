#pragma once

#include "app/cli/CliSession.h"

#include <CLI/App.hpp>
#include <functional>
#include <string>
#include <vector>

namespace tessival::cli {

// What a command does with the data folder's state.
enum class StateUse {
    None,    // does not touch it
    Reads,   // loads it and never writes anything
    Changes, // loads it under the folder's lock and saves it afterwards
    Runs,    // as Changes; with the desktop program open, the run goes on there
};

using CommandBody = std::function<int(CliSession& session)>;

// Every command and subcommand of the command line, each registered once with its options.
class CommandSet final {
public:
    explicit CommandSet(CLI::App& root)
        : root_(root)
    {
    }

    CLI::App& Root() { return root_; }

    // A command that runs `body` when it is the one given on the command line.
    CLI::App& Command(CLI::App& parent, const std::string& name, const std::string& description,
                      StateUse use, CommandBody body);
    // A command that only groups subcommands; one of them must be given.
    CLI::App& Group(CLI::App& parent, const std::string& name, const std::string& description);

    struct Chosen {
        const CLI::App* app = nullptr;
        StateUse use = StateUse::None;
        const CommandBody* body = nullptr;
    };
    // The command the parsed line names.
    Chosen Find() const;

private:
    struct Entry {
        CLI::App* app;
        StateUse use;
        CommandBody body;
    };
    CLI::App& root_;
    std::vector<Entry> entries_;
};

} // namespace tessival::cli
