/*
 * Registers runnable commands as CLI11 subcommands and records each with its state use and body.
 * After parsing, Find follows the first parsed subcommand at each level down to the deepest one.
 * It then looks that command up among the records; groups are never recorded, so choosing one
 * gives an empty Chosen.
 */
#include "app/cli/CommandSet.h"

namespace tessival::cli {

CLI::App& CommandSet::Command(CLI::App& parent, const std::string& name,
                              const std::string& description, StateUse use, CommandBody body)
{
    CLI::App* app = parent.add_subcommand(name, description);
    entries_.push_back({app, use, std::move(body)});
    return *app;
}

CLI::App& CommandSet::Group(CLI::App& parent, const std::string& name,
                            const std::string& description)
{
    CLI::App* app = parent.add_subcommand(name, description);
    app->require_subcommand(1);
    return *app;
}

CommandSet::Chosen CommandSet::Find() const
{
    const CLI::App* app = &root_;
    for (auto parsed = app->get_subcommands(); !parsed.empty(); parsed = app->get_subcommands())
        app = parsed.front();
    for (const Entry& entry : entries_) {
        if (entry.app == app)
            return {entry.app, entry.use, &entry.body};
    }
    return {};
}

} // namespace tessival::cli
