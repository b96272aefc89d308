#include "app/cli/ListCommands.h"

#include "app/cli/FactColumns.h"
#include "app/cli/ProxyTable.h"
#include "core/ListFiles.h"
#include "harvest/ExtractProxies.h"

#include <ostream>

namespace tessival::cli {

int RunImport(CliSession& session, Arguments arguments)
{
    if (arguments.empty())
        return kExitUsage;
    ProxyList& list = session.state.doc.Proxies();
    int result = kExitOk;
    for (const std::string& file : arguments) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) {
            result = Fail(session, file + ": no such file");
            continue;
        }
        const std::size_t before = list.Count();
        if (!ImportProxiesFromFile(file, session.state.doc)) {
            result = Fail(session, file + ": could not be read to the end");
        }
        session.out << file << ": " << list.Count() - before << " new proxy server(s)\n";
    }
    return result;
}

int RunList(CliSession& session, Arguments arguments)
{
    if (!arguments.empty())
        return kExitUsage;
    const auto facts = ReadListFacts(session);
    if (facts.empty()) {
        WriteProxyTable(session.out, session.state.doc.Proxies());
        return kExitOk;
    }
    const ExtraColumns columns = FactColumns(facts);
    WriteProxyTable(session.out, session.state.doc.Proxies(), &columns);
    return kExitOk;
}

namespace {

int ReadListFile(CliSession& session, Arguments arguments, bool replace)
{
    if (arguments.size() != 1)
        return kExitUsage;
    std::string error;
    const bool read = replace ? LoadByExtension(arguments[0], session.state, &error)
                              : AppendByExtension(arguments[0], session.state, &error);
    return read ? kExitOk : Fail(session, error);
}

} // namespace

int RunLoad(CliSession& session, Arguments arguments)
{
    return ReadListFile(session, arguments, true);
}

int RunAppend(CliSession& session, Arguments arguments)
{
    return ReadListFile(session, arguments, false);
}

int RunSave(CliSession& session, Arguments arguments)
{
    if (arguments.size() != 1)
        return kExitUsage;
    if (!BlocksForPath(arguments[0]).Any())
        return Fail(session, arguments[0] + ": not a list file name (.tvw, .pls, .pdw or .psc)");
    std::string error;
    return SaveByExtension(arguments[0], session.state, &error) ? kExitOk : Fail(session, error);
}

} // namespace tessival::cli
