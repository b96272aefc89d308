#include "app/cli/ServeUpstreams.h"

#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "serve/StoredUpstreamFacts.h"

#include <system_error>

namespace tessival::cli {

ServeFolderWatch::ServeFolderWatch(std::filesystem::path home, std::vector<std::string> types,
                                   const std::vector<ProxyServer>& selected)
    : home_(std::move(home))
    , changes_(std::move(types), selected)
{
    std::error_code error;
    seen_ = std::filesystem::last_write_time(home_ / kSettingsFileName, error);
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
    std::vector<ProxyServer> list;
    {
        ProxyServer entry;
        for (std::size_t i = 0; state.doc.Store().GetAt(i, entry); ++i)
            list.push_back(entry);
    }
    entries = changes_.Fresh(list);
    facts = serve::ReadUpstreamFacts(home_, entries);
    return !entries.empty();
}

} // namespace tessival::cli
