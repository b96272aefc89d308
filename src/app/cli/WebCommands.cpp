#include "app/cli/WebCommands.h"

#include "app/cli/RowArguments.h"
#include "core/WebResourceList.h"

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

int Add(CliSession& session, const WebArguments& arguments)
{
    WebResource fields;
    fields.url = arguments.url.value_or("");
    fields.name = arguments.name.value_or("");
    fields.remark = arguments.remark.value_or("");
    return Store(session, std::move(fields), std::nullopt);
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
    const WebResourceList& list = session.state.webResources;
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < list.Count(); ++i)
        rows.push_back({list.At(i).name, list.At(i).url, list.At(i).remark});
    WriteTextTable(session.out, {"Web Page", "Web URL", "--Remark--"}, rows);
    session.out << list.Count() << " web resource(s)\n";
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
                 [d](CliSession& s) {
                     return DeleteRows(s, d->rows, s.state.webResources,
                                       "Delete Web Resource Error!");
                 })
        .add_option("ROW", d->rows, "their numbers in \"web list\"")
        ->required();

    commands.Command(web, "list", "show the web resources", StateUse::Reads, List);
}

} // namespace tessival::cli
