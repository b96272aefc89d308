/*
 * Defines the list commands and runs them against the session's document store. Each command's
 * arguments live in a shared object that its CLI11 options fill and its run lambda reads. Import
 * adds entries one by one and settles their types after each file, then hands the unknown-type
 * marks to a background write that the session joins through finishBeforeSave. List and export
 * walk the stored rows through a selection and read the check facts and history kept beside the
 * settings file.
 */
#include "app/cli/ListCommands.h"

#include "app/cli/FactColumns.h"
#include "app/cli/HistoryColumns.h"
#include "app/cli/ProxySelection.h"
#include "app/cli/ProxyTable.h"
#include "app/cli/TerminalText.h"
#include "core/FileIo.h"
#include "core/ListFiles.h"
#include "core/StoredEntry.h"
#include "export/ProxyExport.h"
#include "harvest/ExtractProxies.h"
#include "store/TypeMarks.h"
#include "store/TypeSettling.h"

#include <algorithm>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <unistd.h>

namespace tessival::cli {

namespace {

// Picks `one` only for exactly 1: Count(0, "new proxy server", "new proxy servers") gives "0 new
// proxy servers", and Count(1, ...) gives "1 new proxy server".
std::string Count(std::size_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Reads each file, or standard input for "-", into the store and prints one summary line per file.
// It returns a failure if any file failed, but it still reads the rest. Untyped new entries become
// unknown-type marks, and typed ones go to the settling step.
int Import(CliSession& session, const std::vector<std::string>& files)
{
    ProxyStore& list = session.state.doc.Store();
    // Held by a shared pointer because the writing thread started at the end keeps using the marks
    // after this function returns.
    const auto marks = std::make_shared<UnknownTypeMarks>(session.home, session.storeWait);
    const UntypedSink untyped = [&marks](const ProxyServer& entry) { marks->Add(entry); };
    std::vector<ProxyServer> settled;
    int result = kExitOk;
    {
        // A typed line may name the type of an entry marked before this import.
        TypeSettling settling(ReadListTypeMarks(session), std::string(kImportBareType));
        const TypedFoundSink typedFound = [&settling](const ProxyServer& entry, bool taken) {
            settling.Found(entry, taken);
        };
        // The command line shows no list: each entry goes straight in.
        const TypedProxySink add = [&](const ProxyServer& entry, bool typed) {
            // AddNew says whether the entry went in. A duplicate is not taken, so an untyped
            // duplicate gets no mark, while a typed one still reaches settling with taken false.
            const bool taken = list.AddNew(entry);
            if (typed)
                settling.Found(entry, taken);
            else if (taken)
                marks->Add(entry);
            return taken;
        };
        for (const std::string& file : files) {
            const std::string name = file == "-" ? "standard input" : file;
            std::size_t skipped = 0;
            const SkipSink skip = [&](std::string_view candidate, std::string_view why) {
                // Skips are counted even without --verbose, so the summary can give their number;
                // only verbose output names each one with its reason.
                ++skipped;
                if (session.verbose)
                    session.err << name << ": skipped " << VisibleText(candidate) << ": " << why
                                << "\n";
            };
            const std::size_t before = list.Count();
            if (file == "-") {
                // Standard input goes through `add` in chunks of kImportChunkSize. A read that
                // stops early fails the command but still gets settled and summarised.
                if (!ExtractProxiesFromStream(std::cin, kImportChunkSize, add, skip))
                    result = Fail(session, "standard input could not be read to the end");
            } else {
                std::error_code error;
                // A missing path, or one that is not a regular file such as a directory, fails the
                // command. `continue` skips only this file, so it gets no settling and no summary
                // line, and later files are still read.
                if (!std::filesystem::is_regular_file(file, error)) {
                    result = Fail(session, file + ": no such file");
                    continue;
                }
                // File imports add entries through the document with their own sinks rather than
                // `add`. Typed entries reach settling through typedFound, and untyped ones become
                // marks through `untyped`.
                if (!ImportProxiesFromFile(file, session.state.doc, skip, untyped, typedFound))
                    result = Fail(session, file + ": could not be read to the end");
            }
            // Settling runs after each file, so the typed count and the merge corrections below
            // belong to this file's line.
            const TypeSettling::Outcome typed = settling.Apply(list);
            settled.insert(settled.end(), typed.settled.begin(), typed.settled.end());
            // Entries that merged into a typed one left; a typed one that took their place is
            // no new entry.
            const std::size_t added = list.Count() + typed.left - before - typed.mergedNew;
            // Worked through: with 10 entries before, a file that adds 4 gives Count 14. If
            // settling then reports left 2 and mergedNew 1 and the count has fallen to 12, added =
            // 12 + 2 - 10 - 1 = 3. Adding left before subtracting keeps the unsigned sum from
            // passing below zero midway.
            session.out << name << ": " << Count(added, "new proxy server", "new proxy servers");
            if (!typed.settled.empty())
                session.out << ", " << typed.settled.size() << " typed";
            if (skipped > 0)
                session.out << ", " << skipped << " skipped"
                            << (session.verbose ? "" : " (--verbose says why)");
            session.out << "\n";
        }
    }
    // The marks go into the database on a thread of their own while the settings file is
    // written; the file replaces the old one once they are in.
    auto writing = std::make_shared<std::future<std::string>>(
        std::async(std::launch::async, [marks, settled = std::move(settled)] {
            std::string note;
            // An empty string means the marks were written; otherwise the store's note comes back
            // to be shown as a warning.
            return marks->Write(settled, note) ? std::string() : note;
        }));
    // The session runs this before saving the settings file, so the file is replaced only once the
    // marks are in. A failed write is only a warning and leaves the import's exit code unchanged.
    // valid() turns false after get(), so a second call returns at once.
    session.finishBeforeSave = [writing, &session] {
        if (!writing->valid())
            return;
        if (const std::string note = writing->get(); !note.empty())
            session.err << "tessival-cli: warning: " << note << '\n';
    };
    return result;
}

// The --sort choices mapped to store sort keys; "time" sorts by the check result. The choice list
// built from this map comes out in alphabetical order, and List's at() relies on CLI11 having
// checked --sort against these keys.
const std::map<std::string, ProxySortKey> kSortColumns = {
    {"type", ProxySortKey::Type},         {"address", ProxySortKey::Address},
    {"port", ProxySortKey::Port},         {"user", ProxySortKey::User},
    {"password", ProxySortKey::Password}, {"time", ProxySortKey::Result},
    {"remark", ProxySortKey::Remark},
};

struct ListArguments {
    ProxySelection selection;
    std::string sort;
    bool descending = false;
    std::string format = "table";
    std::vector<std::string> columns;
};

int List(CliSession& session, const ListArguments& arguments)
{
    // --columns with csv or json is a usage error rather than being ignored.
    if (!arguments.columns.empty() && arguments.format != "table") {
        session.err << "tessival-cli list: --columns is for the table format (usage: "
                       "tessival-cli list --help)\n";
        return kExitUsage;
    }
    // A reading command never saves the list, so it is sorted where it lies, not copied.
    // Unsorted, it is not even read into a list: the rows come straight from the file's bytes.
    if (!arguments.sort.empty())
        session.state.doc.Store().SortBy(kSortColumns.at(arguments.sort),
                                         arguments.descending ? SortDirection::Descending
                                                              : SortDirection::Ascending);
    const ExportSelection selection = arguments.selection.Selection();
    // A walk that can be run again. Each call reads the stored rows afresh, turns each into a
    // ProxyServer and passes on only those the selection picks, so the table writer can pull rows
    // without a collected copy.
    const EachEntry entries = [&](const std::function<void(const ProxyServer&)>& visit) {
        ForEachProxy(session.state.doc, [&](const ProxyFields& fields) {
            const ProxyServer entry = StoredEntry(fields).ToServer();
            if (selection.Selects(entry))
                visit(entry);
        });
    };
    if (arguments.format == "table") {
        // The facts of the checks beside the settings file, once there are any.
        const auto facts = ReadListFacts(session);
        const auto history = ReadListHistory(session);
        const auto marks = ReadListTypeMarks(session);
        ExtraColumns columns = FactColumns(facts, &marks);
        if (!history.Empty() || !arguments.columns.empty())
            AddHistoryColumns(columns, history);
        // A terminal gets a table that fits it; a script reading a pipe gets every column,
        // as it always did.
        const std::vector<std::string>* only = !arguments.columns.empty() ? &arguments.columns
                                               : &session.out == &std::cout && isatty(STDOUT_FILENO)
                                                   ? &CompactProxyTableColumns()
                                                   : nullptr;
        // Extra columns reach the table only when there are facts, history or type marks, or when
        // --columns is given. The `only` chosen above is --columns if given, else the compact set
        // when writing to the real standard output on a terminal, else null for every column.
        const bool anyExtra =
            !facts.Empty() || !history.Empty() || !marks.Empty() || !arguments.columns.empty();
        WriteProxyTable(session.out, entries, anyExtra ? &columns : nullptr, only);
    } else {
        // Other formats collect the selected entries first, since ExportProxies takes them as one
        // vector. The dereferenced format relies on ParseExportFormat accepting csv and json, the
        // other choices --format allows.
        const FactSnapshot facts = ReadListFacts(session);
        const HistorySnapshot history = ReadListHistory(session);
        std::vector<ProxyServer> selected;
        entries([&](const ProxyServer& entry) { selected.push_back(entry); });
        session.out << ExportProxies(selected, *ParseExportFormat(arguments.format), &facts,
                                     &history);
    }
    return kExitOk;
}

struct ExportArguments {
    std::string file;
    ProxySelection selection;
    std::string format;
    bool plain = false;
    bool force = false;
};

void AddForceFlag(CLI::App& command, bool& force)
{
    command.add_flag("--force", force,
                     "replace FILE even when another user owns it (the new file is yours, 0600)");
}

// Chooses the format in this order: --format, then text when FILE is "-", then FILE's extension.
// An unknown extension fails and asks for --format. The selected entries are exported with the
// check facts and history, either to standard output or owner-only to FILE, with a count on
// stderr.
int Export(CliSession& session, const ExportArguments& arguments)
{
    std::optional<ExportFormat> format;
    if (!arguments.format.empty())
        format = ParseExportFormat(arguments.format);
    else if (arguments.file == "-")
        format = ExportFormat::Text;
    else
        format = ExportFormatForPath(arguments.file);
    if (!format)
        return Fail(session, arguments.file +
                                 ": the extension names no export format (.txt, .csv or .json); "
                                 "give --format");
    // --plain changes only the text format; with csv or json it is ignored.
    if (arguments.plain && *format == ExportFormat::Text)
        format = ExportFormat::Plain;
    const ExportSelection selection = arguments.selection.Selection();
    std::vector<ProxyServer> entries;
    ForEachProxy(session.state.doc, [&](const ProxyFields& fields) {
        ProxyServer entry = StoredEntry(fields).ToServer();
        if (selection.Selects(entry))
            entries.push_back(std::move(entry));
    });
    const FactSnapshot facts = ReadListFacts(session);
    const HistorySnapshot history = ReadListHistory(session);
    const std::string text = ExportProxies(entries, *format, &facts, &history);
    if (arguments.file == "-") {
        session.out << text;
        return kExitOk;
    }
    // Passwords may be in it.
    std::string error;
    if (!WriteFileReplacing(arguments.file, text, FileAccess::OwnerOnly, &error,
                            arguments.force ? ForeignFile::Replace : ForeignFile::Refuse))
        return Fail(session, error);
    // The plain count is the number of newline characters in the written text, which can differ
    // from the entry count shown beside it.
    if (*format == ExportFormat::Plain)
        session.err << arguments.file << ": "
                    << Count(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
                             "address:port", "addresses:ports")
                    << " of " << Count(entries.size(), "proxy server", "proxy servers")
                    << " written\n";
    else
        session.err << arguments.file << ": "
                    << Count(entries.size(), "proxy server", "proxy servers") << " written\n";
    return kExitOk;
}

// Removes the selected entries. Remove with no filter is refused, while clear (all true) skips
// that check and runs with whatever selection it was given.
int Remove(CliSession& session, const ProxySelection& options, bool all)
{
    const ExportSelection selection = options.Selection();
    if (!all && !selection.Any())
        return Fail(session, "remove needs --filter, --type or --status (\"clear\" empties the "
                             "whole list)");
    CTessivalDoc& doc = session.state.doc;
    std::size_t removed = 0;
    ProxyServer entry;
    // Walks from the last index down, so deleting entry i never shifts an entry still to be
    // visited. `i-- > 0` tests before decrementing, so an empty store runs no pass.
    for (std::size_t i = doc.Store().Count(); i-- > 0;) {
        // One ProxyServer is reused for each read; a failed GetAt or DeleteAt just leaves that
        // entry uncounted.
        if (doc.Store().GetAt(i, entry) && selection.Selects(entry) && doc.DeleteAt(i))
            ++removed;
    }
    session.out << Count(removed, "proxy server", "proxy servers") << " removed, "
                << doc.Store().Count() << " left\n";
    return kExitOk;
}

int ReadListFile(CliSession& session, const std::string& file, bool replace)
{
    std::string error;
    const bool read = replace ? LoadByExtension(file, session.state, &error)
                              : AppendByExtension(file, session.state, &error);
    return read ? kExitOk : Fail(session, error);
}

// Refuses a name whose extension maps to no list blocks before writing anything. It then reports
// the count of each block that extension holds, e.g. "x: saved 3 proxy servers, 1 web resource"
// for one holding proxies and web resources.
int Save(CliSession& session, const std::string& file, bool force)
{
    if (!BlocksForPath(file).Any())
        return Fail(session, file + ": not a list file name (.tvw, .pls, .pdw or .psc)");
    std::string error;
    if (!SaveByExtension(file, session.state, &error,
                         force ? ForeignFile::Replace : ForeignFile::Refuse))
        return Fail(session, error);
    const ListFileBlocks blocks = BlocksForPath(file);
    std::vector<std::string> held;
    if (blocks.proxies)
        held.push_back(Count(session.state.doc.Store().Count(), "proxy server", "proxy servers"));
    if (blocks.webResources)
        held.push_back(Count(session.state.webResources.Count(), "web resource", "web resources"));
    if (blocks.scanTasks)
        held.push_back(Count(session.state.scanTasks.Count(), "scan task", "scan tasks"));
    session.out << file << ": saved";
    for (std::size_t i = 0; i < held.size(); ++i)
        session.out << (i == 0 ? " " : ", ") << held[i];
    session.out << '\n';
    return kExitOk;
}

// Splits choices at '|' for the member check. For "table|csv|json", bar 5 gives "table" and bar 9
// gives "csv". Then npos makes substr run to the end for "json", and start jumps to the size,
// which ends the loop.
void AddFormatOption(CLI::App& command, std::string& format, const std::string& choices)
{
    std::vector<std::string> names;
    for (std::size_t start = 0; start < choices.size();) {
        const auto bar = choices.find('|', start);
        names.push_back(choices.substr(start, bar - start));
        start = bar == std::string::npos ? choices.size() : bar + 1;
    }
    command.add_option("--format", format, "output format: " + choices)
        ->check(CLI::IsMember(names));
}

} // namespace

// Each command's arguments sit in a shared object that its options bind and its run lambda holds,
// so they outlive this function.
void DefineListCommands(CommandSet& commands)
{
    CLI::App& root = commands.Root();

    auto files = std::make_shared<std::vector<std::string>>();
    commands
        .Command(root, "import", "add every proxy that any files name (\"-\" reads standard input)",
                 StateUse::Changes, [files](CliSession& s) { return Import(s, *files); })
        .add_option("FILE", *files, "files to read, or - for standard input")
        ->required();

    auto list = std::make_shared<ListArguments>();
    CLI::App& listCommand = commands.Command(root, "list", "show the proxy list", StateUse::Reads,
                                             [list](CliSession& s) { return List(s, *list); });
    AddSelectionOptions(listCommand, list->selection);
    std::vector<std::string> columns;
    for (const auto& [name, key] : kSortColumns)
        columns.push_back(name);
    listCommand.add_option("--sort", list->sort, "sort by a column (time sorts by the result)")
        ->check(CLI::IsMember(columns));
    listCommand.add_flag("--descending", list->descending, "sort from the largest");
    AddFormatOption(listCommand, list->format, "table|csv|json");
    std::string compact;
    for (const std::string& name : CompactProxyTableColumns())
        compact += (compact.empty() ? "" : ",") + name;
    listCommand
        .add_option("--columns", list->columns,
                    "the table's columns, comma-separated, in the table's order (default on a "
                    "terminal: " +
                        compact + "; elsewhere every column)")
        ->delimiter(',')
        ->check(CLI::IsMember(ProxyTableColumnNames()))
        ->type_name("NAMES");

    auto exported = std::make_shared<ExportArguments>();
    CLI::App& exportCommand = commands.Command(
        root, "export", "write the proxy list for other tools (txt, csv or json)", StateUse::Reads,
        [exported](CliSession& s) { return Export(s, *exported); });
    exportCommand.add_option("FILE", exported->file, "file to write, or - for standard output")
        ->required();
    AddSelectionOptions(exportCommand, exported->selection);
    AddFormatOption(exportCommand, exported->format, "txt|csv|json");
    exportCommand.add_flag("--plain", exported->plain, "txt: address:port only, no type or user");
    AddForceFlag(exportCommand, exported->force);

    auto removed = std::make_shared<ProxySelection>();
    AddSelectionOptions(
        commands.Command(root, "remove", "remove the proxies the filters pick", StateUse::Changes,
                         [removed](CliSession& s) { return Remove(s, *removed, false); }),
        *removed);
    auto cleared = std::make_shared<ProxySelection>();
    AddSelectionOptions(
        commands.Command(root, "clear", "remove every proxy (or those the filters pick)",
                         StateUse::Changes,
                         [cleared](CliSession& s) { return Remove(s, *cleared, true); }),
        *cleared);

    // The load and append commands differ only in their run function; captureless lambdas convert
    // to the plain function pointers this table holds.
    const struct {
        const char* name;
        const char* description;
        StateUse use;
        int (*run)(CliSession&, const std::string&);
    } fileCommands[] = {
        {"load", "replace the lists a .tvw, .pls, .pdw or .psc file holds", StateUse::Changes,
         [](CliSession& s, const std::string& f) { return ReadListFile(s, f, true); }},
        {"append", "add the lists of a .tvw, .pls, .pdw or .psc file", StateUse::Changes,
         [](CliSession& s, const std::string& f) { return ReadListFile(s, f, false); }},
    };
    for (const auto& c : fileCommands) {
        // A fresh string per command, so load and append do not share the FILE they parse.
        auto file = std::make_shared<std::string>();
        commands
            .Command(root, c.name, c.description, c.use,
                     [file, run = c.run](CliSession& s) { return run(s, *file); })
            .add_option("FILE", *file, "the list file; its extension says what it holds")
            ->required();
    }
    auto saved = std::make_shared<std::pair<std::string, bool>>();
    CLI::App& save = commands.Command(
        root, "save", "write the lists to a .tvw, .pls, .pdw or .psc file", StateUse::Reads,
        [saved](CliSession& s) { return Save(s, saved->first, saved->second); });
    save.add_option("FILE", saved->first, "the list file; its extension says what it holds")
        ->required();
    AddForceFlag(save, saved->second);
}

} // namespace tessival::cli
