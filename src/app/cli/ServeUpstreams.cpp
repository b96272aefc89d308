#include "app/cli/ServeUpstreams.h"

#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "history/HistorySnapshot.h"
#include "store/FactSnapshot.h"

#include <system_error>

namespace tessival::cli {

namespace {

std::string EntryKey(const ProxyServer& entry)
{
    return std::to_string(entry.address) + ':' + std::to_string(entry.port) + '@' + entry.type +
           '\n' + entry.user + '\n' + entry.password;
}

std::string EntryState(const ProxyServer& entry)
{
    return std::to_string(static_cast<std::uint32_t>(entry.status)) + '/' +
           std::to_string(entry.time);
}

} // namespace

std::vector<serve::UpstreamFacts> ReadUpstreamFacts(const std::filesystem::path& home,
                                                    const std::vector<ProxyServer>& entries)
{
    std::string note;
    const FactSnapshot facts = FactSnapshot::Read(home, note);
    const HistorySnapshot history = HistorySnapshot::Read(home, note);
    std::vector<serve::UpstreamFacts> all;
    all.reserve(entries.size());
    for (const ProxyServer& entry : entries) {
        serve::UpstreamFacts one;
        if (const EntryFacts* found = facts.Find(entry))
            one.facts = *found;
        if (const HistorySummary* found = history.Find(entry))
            one.history = *found;
        all.push_back(std::move(one));
    }
    return all;
}

ServeFolderWatch::ServeFolderWatch(std::filesystem::path home, std::vector<std::string> types,
                                   const std::vector<ProxyServer>& selected)
    : home_(std::move(home))
    , types_(std::move(types))
{
    std::error_code error;
    seen_ = std::filesystem::last_write_time(home_ / kSettingsFileName, error);
    for (const ProxyServer& entry : selected)
        known_[EntryKey(entry)] = EntryState(entry);
}

bool ServeFolderWatch::Changed(std::vector<ProxyServer>& entries,
                               std::vector<serve::UpstreamFacts>& facts)
{
    std::error_code error;
    const auto file = home_ / kSettingsFileName;
    const auto written = std::filesystem::last_write_time(file, error);
    if (error || written == seen_)
        return false;
    AppState state;
    switch (LoadSettings(file, state, nullptr, SettingsUse::ReadOnly)) {
    case SettingsLoadResult::Whole:
    case SettingsLoadResult::Partial:
        break;
    default:
        return false;
    }
    seen_ = written;
    std::vector<ProxyServer> working;
    {
        ProxyServer entry;
        for (std::size_t i = 0; state.doc.Store().GetAt(i, entry); ++i) {
            if (MatchesFilter(entry, ProxyFilter::Working))
                working.push_back(entry);
        }
    }
    entries.clear();
    for (ProxyServer& entry : serve::ServableUpstreams(working, types_)) {
        std::string& state = known_[EntryKey(entry)];
        const std::string now = EntryState(entry);
        if (state == now)
            continue;
        state = now;
        entries.push_back(std::move(entry));
    }
    facts = ReadUpstreamFacts(home_, entries);
    return !entries.empty();
}

} // namespace tessival::cli
