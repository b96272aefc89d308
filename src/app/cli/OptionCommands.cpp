/*
 * Backs the options command and its set, show and reset subcommands. Options come from the
 * settings-file rows, read and written through the session's AppState, and from the groups kept in
 * the database: trust, history, refresh and serve. The refresh and serve groups handled here load,
 * change and save their whole set. AllRows joins everything for display, and set and reset route a
 * name to the group that claims it before falling back to the settings-file rows.
 */
#include "app/cli/OptionCommands.h"

#include "app/cli/BoundOptionRows.h"
#include "app/cli/HistoryOptionsCommand.h"
#include "app/cli/OptionTable.h"
#include "app/cli/RowArguments.h"
#include "app/cli/SessionStore.h"
#include "app/cli/TrustOptionsCommand.h"
#include "history/HistoryOptions.h"
#include "serve/ServeOptions.h"
#include "store/OpenStore.h"
#include "store/RefreshOptions.h"

#include <memory>
#include <ostream>

namespace tessival::cli {

namespace {

// Without a store the rows show the default values; the note from opening is dropped.
std::vector<std::vector<std::string>> RefreshOptionRows(CliSession& session)
{
    std::string note;
    const auto store = OpenExistingStore(session.home, note, session.storeWait);
    const RefreshOptions options = store ? LoadRefreshOptions(*store) : RefreshOptions{};
    return BoundOptionRows(RefreshOptionFields(), options);
}

// Sets one of them, or with an empty `value` and `reset` gives it (or all) the default.
int ChangeRefreshOption(CliSession& session, std::string_view name, std::string_view value,
                        bool reset)
{
    auto store = OpenSessionStore(session);
    if (!store)
        return Fail(session, "the option cannot be kept without the database");
    RefreshOptions options = LoadRefreshOptions(*store);
    if (reset)
        ResetBoundOption(RefreshOptionFields(), options, name);
    else if (auto error = SetRefreshOption(options, name, value))
        return Fail(session, *error);
    if (!SaveRefreshOptions(*store, options))
        return Fail(session, "the option could not be written to " + store->Path().string());
    return kExitOk;
}

std::vector<std::vector<std::string>> ServeOptionRows(CliSession& session)
{
    std::string note;
    const auto store = OpenExistingStore(session.home, note, session.storeWait);
    const serve::ServeOptions options =
        store ? serve::LoadServeOptions(*store) : serve::ServeOptions{};
    return BoundOptionRows(serve::ServeOptionFields(), options);
}

// Works like the refresh one, but a refused value's message starts with the name and value.
int ChangeServeOption(CliSession& session, std::string_view name, std::string_view value,
                      bool reset)
{
    auto store = OpenSessionStore(session);
    if (!store)
        return Fail(session, "the option cannot be kept without the database");
    serve::ServeOptions options = serve::LoadServeOptions(*store);
    if (reset)
        ResetBoundOption(serve::ServeOptionFields(), options, name);
    else if (auto error = serve::SetServeOption(options, name, value))
        return Fail(session, std::string(name) + " " + std::string(value) + ": " + *error);
    if (!serve::SaveServeOptions(*store, options))
        return Fail(session, "the option could not be written to " + store->Path().string());
    return kExitOk;
}

// The settings file's options, then those kept in the database beside it.
std::vector<std::vector<std::string>> AllRows(CliSession& session)
{
    // Each database group opens the store anew. Set and ShowValues rely on every row's first two
    // cells being the name and the value.
    std::vector<std::vector<std::string>> rows;
    for (const OptionRow& row : OptionRows())
        rows.push_back({row.name, row.read(session.state), row.meaning});
    for (auto& row : TrustOptionRows(session))
        rows.push_back(std::move(row));
    for (auto& row : HistoryOptionRows(session))
        rows.push_back(std::move(row));
    for (auto& row : RefreshOptionRows(session))
        rows.push_back(std::move(row));
    for (auto& row : ServeOptionRows(session))
        rows.push_back(std::move(row));
    return rows;
}

int Show(CliSession& session)
{
    WriteTextTable(session.out, {"Option", "Value", "Meaning"}, AllRows(session));
    return kExitOk;
}

// One "name = value" a line, for scripts.
int ShowValues(CliSession& session)
{
    for (const auto& row : AllRows(session))
        session.out << row[0] << " = " << row[1] << '\n';
    return kExitOk;
}

struct SetArguments {
    std::string name;
    std::string value;
};

// Writes the failure line itself and returns null, so callers only have to turn null into
// kExitFailure.
const OptionRow* Named(CliSession& session, const std::string& name)
{
    const OptionRow* row = FindOption(name);
    if (!row)
        Fail(session, name + ": no such option (\"options\" lists them)");
    return row;
}

// Routes a name to the first group that claims it, in the order trust, history, refresh, serve,
// and only then to the settings-file rows.
int SetOne(CliSession& session, const SetArguments& arguments)
{
    if (IsTrustOption(arguments.name))
        return SetTrustOptionCommand(session, arguments.name, arguments.value);
    if (IsHistoryOption(arguments.name))
        return SetHistoryOptionCommand(session, arguments.name, arguments.value);
    if (IsRefreshOption(arguments.name))
        return ChangeRefreshOption(session, arguments.name, arguments.value, false);
    if (serve::IsServeOption(arguments.name))
        return ChangeServeOption(session, arguments.name, arguments.value, false);
    const OptionRow* row = Named(session, arguments.name);
    if (!row)
        return kExitFailure;
    // write returns a refusal text when the value breaks the option's rule, and nothing is applied
    // then.
    if (const auto refusal = row->write(session.state, arguments.value))
        return Fail(session, arguments.name + " " + arguments.value + ": " + *refusal);
    return kExitOk;
}

// Says what the option holds now, as "options show" would write it.
int Set(CliSession& session, const SetArguments& arguments)
{
    // A refused or failed set returns before anything is echoed.
    if (const int result = SetOne(session, arguments); result != kExitOk)
        return result;
    // Reads every row again to echo the stored value as "set NAME = VALUE"; a name matching no row
    // prints just "set NAME".
    for (const auto& row : AllRows(session)) {
        if (row[0] == arguments.name) {
            session.out << "set " << row[0] << " = " << row[1] << '\n';
            return kExitOk;
        }
    }
    session.out << "set " << arguments.name << '\n';
    return kExitOk;
}

int Reset(CliSession& session, const std::string& name)
{
    // With a name, the first group that claims it handles the reset and its result is returned.
    // With an empty name, the groups reset in turn (serve, refresh, history, trust), a failure
    // stopping the rest, and then every settings-file row is reset.
    if (serve::IsServeOption(name) || name.empty()) {
        if (const int result = ChangeServeOption(session, name, {}, true);
            result != kExitOk || !name.empty())
            return result;
    }
    if (IsRefreshOption(name) || name.empty()) {
        if (const int result = ChangeRefreshOption(session, name, {}, true);
            result != kExitOk || !name.empty())
            return result;
    }
    if (IsHistoryOption(name) || name.empty()) {
        if (const int result = ResetHistoryOptions(session, name);
            result != kExitOk || !name.empty())
            return result;
    }
    if (IsTrustOption(name) || name.empty()) {
        if (const int result = ResetTrustOptions(session, name); result != kExitOk || !name.empty())
            return result;
    }
    // A default-constructed AppState supplies each default as text, written back through the same
    // write as set; a refusal there is ignored.
    const AppState defaults;
    for (const OptionRow& row : OptionRows()) {
        if (!name.empty() && row.name != name)
            continue;
        row.write(session.state, row.read(defaults));
        if (!name.empty())
            return kExitOk;
    }
    // A name that no group or row knows goes to Named, which prints the failure.
    return name.empty() || Named(session, name) ? kExitOk : kExitFailure;
}

} // namespace

void DefineOptionCommands(CommandSet& commands)
{
    CLI::App& options =
        commands.Command(commands.Root(), "options", "show every option with its value and rule",
                         StateUse::Reads, Show);
    // `options` may run alone, showing the table, or with at most one subcommand.
    options.require_subcommand(0, 1);
    auto set = std::make_shared<SetArguments>();
    CLI::App& setCommand =
        commands.Command(options, "set", "change an option; a value outside its rule is refused",
                         StateUse::Changes, [set](CliSession& s) { return Set(s, *set); });
    setCommand.add_option("NAME", set->name, "as \"options\" lists it")->required();
    setCommand.add_option("VALUE", set->value, "the new value")->required();
    commands.Command(options, "show", "every option as \"name = value\", one a line",
                     StateUse::Reads, ShowValues);
    // Optional NAME: left empty, it means every option.
    auto name = std::make_shared<std::string>();
    commands
        .Command(options, "reset", "give every option (or the one named) its default",
                 StateUse::Changes, [name](CliSession& s) { return Reset(s, *name); })
        .add_option("NAME", *name, "one option to reset");
}

} // namespace tessival::cli
