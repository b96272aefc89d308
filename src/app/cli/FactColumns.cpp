#include "app/cli/FactColumns.h"

#include "app/cli/SessionStore.h"

#include <ctime>
#include <filesystem>

namespace tessival::cli {

namespace {

std::string UtcText(std::int64_t seconds)
{
    if (seconds <= 0)
        return {};
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

} // namespace

ListFacts ReadListFacts(CliSession& session)
{
    ListFacts list;
    std::error_code error;
    if (!std::filesystem::exists(session.home / kStoreFileName, error))
        return list;
    list.store = OpenSessionStore(session);
    if (list.store)
        list.facts = ReadAllEntryFacts(*list.store);
    return list;
}

ExtraColumns FactColumns(const ListFacts& facts)
{
    ExtraColumns columns;
    columns.headings = {"Reason", "Anonymity", "Exit Address", "Country", "Last Checked"};
    columns.texts = [&facts](const ProxyServer& entry) -> std::vector<std::string> {
        const auto found = facts.facts.find(facts.store->EntryKey(entry));
        if (found == facts.facts.end())
            return {};
        const EntryFacts& f = found->second;
        return {f.reason, f.level, f.exitAddress, f.country, UtcText(f.lastChecked)};
    };
    return columns;
}

} // namespace tessival::cli
