/*
 * Reads check facts and type marks for list output and reports any note from those reads as a
 * warning. It then builds the five extra columns from them, with the type-unknown note placed in
 * the Reason column.
 */
#include "app/cli/FactColumns.h"

#include "core/ProxyServer.h"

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

TypeMarkSnapshot ReadListTypeMarks(CliSession& session)
{
    std::string note;
    TypeMarkSnapshot marks = TypeMarkSnapshot::Read(session.home, note, session.storeWait);
    if (!note.empty())
        session.err << "tessival-cli: warning: " << note << '\n';
    return marks;
}

ExtraColumns FactColumns(const FactSnapshot& facts, const TypeMarkSnapshot* marks)
{
    ExtraColumns columns;
    columns.headings = {"Reason", "Anonymity", "Exit Address", "Country", "Last Checked"};
    // `facts` is captured by reference and `marks` as a pointer, so both must outlive the returned
    // columns.
    columns.texts = [&facts, marks](const ProxyServer& entry) -> std::vector<std::string> {
        const EntryFacts* f = facts.Find(entry);
        std::vector<std::string> texts;
        // As in the window: a reason explains the status it came with, not a reset one.
        if (f != nullptr)
            texts = {entry.status == ProxyStatus::NotChecked ? std::string() : f->reason, f->level,
                     f->exitAddress, f->country, LastCheckedText(f->lastChecked)};
        // A marked entry with no facts gets a single column. One with facts gets kTypeUnknownText
        // put before its reason, so a reason "refused" becomes kTypeUnknownText followed by ";
        // refused".
        if (marks && marks->Marked(entry)) {
            if (texts.empty())
                texts.resize(1);
            texts[0] = std::string(kTypeUnknownText) + (texts[0].empty() ? "" : "; " + texts[0]);
        }
        return texts;
    };
    return columns;
}

} // namespace tessival::cli
