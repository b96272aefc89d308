#include "app/cli/WebCommands.h"

#include "app/cli/RowArguments.h"
#include "core/WebResourceList.h"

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

int Add(CliSession& session, Arguments arguments)
{
    const auto split = SplitOptions(arguments, {"--name", "--remark"});
    if (!split || split->words.size() != 1)
        return kExitUsage;
    WebResource fields;
    fields.url = split->words[0];
    if (const auto it = split->options.find("--name"); it != split->options.end())
        fields.name = it->second;
    if (const auto it = split->options.find("--remark"); it != split->options.end())
        fields.remark = it->second;
    return Store(session, std::move(fields), std::nullopt);
}

int Edit(CliSession& session, Arguments arguments)
{
    const auto split = SplitOptions(arguments, {"--url", "--name", "--remark"});
    if (!split || split->words.size() != 1)
        return kExitUsage;
    const WebResourceList& list = session.state.webResources;
    const auto row = ParseRowNumber(split->words[0], list.Count());
    if (!row)
        return Fail(session, split->words[0] + ": no such web resource (see \"web list\")");
    WebResource fields = list.At(*row);
    for (const auto& [key, value] : split->options)
        (key == "--url" ? fields.url : key == "--name" ? fields.name : fields.remark) = value;
    return Store(session, std::move(fields), row);
}

int Delete(CliSession& session, Arguments arguments)
{
    return DeleteRows(session, arguments, session.state.webResources, "Delete Web Resource Error!");
}

int List(CliSession& session, Arguments arguments)
{
    if (!arguments.empty())
        return kExitUsage;
    const WebResourceList& list = session.state.webResources;
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < list.Count(); ++i)
        rows.push_back({list.At(i).name, list.At(i).url, list.At(i).remark});
    WriteTextTable(session.out, {"Web Page", "Web URL", "--Remark--"}, rows);
    session.out << list.Count() << " web resource(s)\n";
    return kExitOk;
}

} // namespace

int RunWeb(CliSession& session, Arguments arguments)
{
    return RunRowAction(session, arguments, {Add, Edit, Delete, List});
}

} // namespace tessival::cli
