#include "app/cli/WebCommands.h"

#include "app/cli/RowArguments.h"
#include "app/cli/SessionStore.h"
#include "app/cli/TerminalText.h"
#include "core/DataFolder.h"
#include "core/WebResourceList.h"
#include "harvest/SourceDownload.h"
#include "harvest/WellKnownSources.h"
#include "store/OpenStore.h"
#include "store/SourceHealth.h"

#include <memory>
#include <optional>
#include <ostream>

namespace tessival::cli {

namespace {

// The dialog's checks on OK, then the list's own.
int Store(CliSession& session, WebResource fields, std::optional<std::size_t> row)
{
    WebResourceList& list = session.state.webResources;
    auto refusal = CheckWebResourceFields(fields);
    if (!refusal)
        refusal = row ? list.Edit(*row, fields) : list.Add(fields);
    return refusal ? Fail(session, *refusal) : kExitOk;
}

struct WebArguments {
    std::string row;
    std::vector<std::string> rows;
    std::optional<std::string> url;
    std::optional<std::string> name;
    std::optional<std::string> remark;
};

// "2 web resources: A, B", each as the list names it.
std::string Named(const std::vector<std::string>& names)
{
    std::string text =
        std::to_string(names.size()) + (names.size() == 1 ? " web resource: " : " web resources: ");
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i > 0 ? ", " : "") + VisibleText(names[i]);
    return text;
}

int Add(CliSession& session, const WebArguments& arguments)
{
    WebResource fields;
    fields.url = arguments.url.value_or("");
    fields.name = arguments.name.value_or("");
    fields.remark = arguments.remark.value_or("");
    if (const int result = Store(session, std::move(fields), std::nullopt); result != kExitOk)
        return result;
    const WebResourceList& list = session.state.webResources;
    const WebResource& added = list.At(list.Count() - 1);
    session.out << "added web resource " << list.Count() << ": " << VisibleText(added.name) << " ("
                << VisibleText(added.url) << ")\n";
    return kExitOk;
}

int Delete(CliSession& session, const std::vector<std::string>& rowTexts)
{
    WebResourceList& list = session.state.webResources;
    std::vector<std::string> names;
    if (const auto rows = ParseRowNumbers(rowTexts, list.Count())) {
        for (auto row = rows->rbegin(); row != rows->rend(); ++row)
            names.push_back(list.At(*row).name);
    }
    if (const int result = DeleteRows(session, rowTexts, list, "Delete Web Resource Error!");
        result != kExitOk)
        return result;
    session.out << "deleted " << Named(names) << "; " << list.Count() << " left\n";
    return kExitOk;
}

int Edit(CliSession& session, const WebArguments& arguments)
{
    const WebResourceList& list = session.state.webResources;
    const auto row = ParseRowNumber(arguments.row, list.Count());
    if (!row)
        return Fail(session, arguments.row + ": no such web resource (see \"web list\")");
    WebResource fields = list.At(*row);
    if (arguments.url)
        fields.url = *arguments.url;
    if (arguments.name)
        fields.name = *arguments.name;
    if (arguments.remark)
        fields.remark = *arguments.remark;
    return Store(session, std::move(fields), row);
}

int List(CliSession& session)
{
    // Reading never creates the database: without one no source has been downloaded yet.
    std::string note;
    const auto store = OpenExistingStore(session.home, note, session.storeWait);
    if (!note.empty())
        session.err << "tessival-cli: warning: " << note << '\n';
    const auto health =
        store ? ReadAllSourceHealth(*store) : std::unordered_map<std::string, SourceHealth>{};
    const WebResourceList& list = session.state.webResources;
    // The health columns appear once a listed source has a record.
    bool anyRecord = false;
    for (std::size_t i = 0; i < list.Count() && !anyRecord; ++i)
        anyRecord = health.contains(list.At(i).url);
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const WebResource& resource = list.At(i);
        std::vector<std::string> row = {resource.name, resource.url, resource.remark};
        if (const auto record = health.find(resource.url); record != health.end()) {
            const SourceHealth& source = record->second;
            const bool downloaded = source.lastDownload > 0;
            row.push_back(downloaded ? std::to_string(source.found) : "");
            row.push_back(downloaded ? std::to_string(source.added) : "");
            row.push_back(WorkingPercentText(source));
            row.push_back(OutcomeText(source));
        } else if (anyRecord) {
            row.insert(row.end(), 4, "");
        }
        rows.push_back(std::move(row));
    }
    std::vector<std::string> headings = {"Web Page", "Web URL", "Remark"};
    if (anyRecord)
        headings.insert(headings.end(), {"Found", "New", "Working", "Last Outcome"});
    WriteTextTable(session.out, headings, rows);
    session.out << list.Count() << " web resource(s)\n";
    return kExitOk;
}

int Enable(CliSession& session, const std::vector<std::string>& rowTexts)
{
    const WebResourceList& list = session.state.webResources;
    std::vector<std::size_t> rows;
    for (const std::string& text : rowTexts) {
        const auto row = ParseRowNumber(text, list.Count());
        if (!row)
            return Fail(session, text + ": no such web resource (see \"web list\")");
        rows.push_back(*row);
    }
    auto store = OpenSessionStore(session);
    if (!store)
        return Fail(session, "the sources' health cannot be kept without the database");
    for (const std::size_t row : rows) {
        if (!EnableSource(*store, list.At(row).url))
            return Fail(session,
                        "the database " + store->Path().string() + " could not be written");
    }
    std::vector<std::string> names;
    for (const std::size_t row : rows)
        names.push_back(list.At(row).name);
    session.out << "enabled " << Named(names) << '\n';
    return kExitOk;
}

int AddKnown(CliSession& session)
{
    const auto catalogue = FindCatalogue(ExecutableFolder());
    if (!catalogue)
        return Fail(session,
                    "the catalogue of well-known sources is not installed (share/tessival/" +
                        std::string(kCatalogueFileName) + ")");
    std::vector<WebResource> resources;
    if (!ReadCatalogue(*catalogue, resources))
        return Fail(session, catalogue->string() + ": cannot be read");
    const std::size_t added = AddWellKnownSources(session.state.webResources, resources);
    session.out << "added " << added << " well-known source(s)";
    if (added < resources.size())
        session.out << "; " << resources.size() - added << " were listed already";
    session.out << '\n';
    return kExitOk;
}

} // namespace

void DefineWebCommands(CommandSet& commands)
{
    CLI::App& web =
        commands.Group(commands.Root(), "web", "keep the web resources (proxy-list pages)");
    auto a = std::make_shared<WebArguments>();
    CLI::App& add = commands.Command(web, "add", "add a web resource", StateUse::Changes,
                                     [a](CliSession& s) { return Add(s, *a); });
    add.add_option("URL", a->url, "the page's address")->required();
    add.add_option("--name", a->name, "the name shown for it");
    add.add_option("--remark", a->remark, "a remark");

    auto e = std::make_shared<WebArguments>();
    CLI::App& edit = commands.Command(web, "edit", "change a web resource", StateUse::Changes,
                                      [e](CliSession& s) { return Edit(s, *e); });
    edit.add_option("ROW", e->row, "its number in \"web list\"")->required();
    edit.add_option("--url", e->url, "a new address");
    edit.add_option("--name", e->name, "a new name");
    edit.add_option("--remark", e->remark, "a new remark");

    auto d = std::make_shared<WebArguments>();
    commands
        .Command(web, "delete", "delete web resources", StateUse::Changes,
                 [d](CliSession& s) { return Delete(s, d->rows); })
        .add_option("ROW", d->rows, "their numbers in \"web list\"")
        ->required();

    commands.Command(web, "list",
                     "show the web resources with their health: entries found and new at the "
                     "last download, the share of them working, the last outcome",
                     StateUse::Reads, List);

    auto enable = std::make_shared<std::vector<std::string>>();
    commands
        .Command(web, "enable", "enable disabled web resources again", StateUse::Changes,
                 [enable](CliSession& s) { return Enable(s, *enable); })
        .add_option("ROW", *enable, "their numbers in \"web list\"")
        ->required();
    commands.Command(web, "add-known",
                     "add the well-known public proxy lists (those listed already are skipped)",
                     StateUse::Changes, AddKnown);
}

} // namespace tessival::cli
