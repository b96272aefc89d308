#include "app/cli/FactColumns.h"

#include <ostream>

namespace tessival::cli {

FactSnapshot ReadListFacts(CliSession& session)
{
    std::string note;
    FactSnapshot facts = FactSnapshot::Read(session.home, note, session.storeWait);
    if (!note.empty())
        session.err << "tessival-cli: warning: " << note << '\n';
    return facts;
}

ExtraColumns FactColumns(const FactSnapshot& facts)
{
    ExtraColumns columns;
    columns.headings = {"Reason", "Anonymity", "Exit Address", "Country", "Last Checked"};
    columns.texts = [&facts](const ProxyServer& entry) -> std::vector<std::string> {
        const EntryFacts* f = facts.Find(entry);
        if (f == nullptr)
            return {};
        return {f->reason, f->level, f->exitAddress, f->country, LastCheckedText(f->lastChecked)};
    };
    return columns;
}

} // namespace tessival::cli
